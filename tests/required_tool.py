"""What the Python tests need of the machine, and how they run.

A test whose tool is missing fails, naming the Debian package to install,
unless the run is partial (ORVATRACE_PARTIAL=1, which `make test PARTIAL=1`
sets): then it is skipped, and the file that ORVATRACE_SKIPPED names gets a
line for it (the test, a tab, the reason), which `make test` sums up at the
end. Outside a partial run no
test may be skipped. A test that cannot apply on the system it runs on (one
of Windows under Linux) is marked by `applies_only` and left out of the run.
"""

import os
import shutil
import sys
import unittest

# The Debian package of each tool that a test runs.
PACKAGES = {
    "7z": "p7zip-full",
    "bsdtar": "libarchive-tools",
    "funzip": "unzip",
    "gpsbabel": "gpsbabel",
    "gzip": "gzip",
    "i686-w64-mingw32-objdump": "binutils-mingw-w64-i686",
    "java": "default-jre-headless",
    "node": "nodejs",
    "ogr2ogr": "gdal-bin",
    "ogrinfo": "gdal-bin",
    "pigz": "pigz",
    "unzip": "unzip",
    "wine": "wine",
    "wrestool": "icoutils",
    "xmllint": "libxml2-utils",
}


def partial_run():
    return os.environ.get("ORVATRACE_PARTIAL") == "1"


def unavailable(reason):
    """Ends a test that cannot run here for `reason` (which says how to make it
    run): a failure, or a skip in a partial run."""
    if partial_run():
        raise unittest.SkipTest(reason)
    raise AssertionError(reason + " (make test PARTIAL=1 skips such tests instead)")


def require_tool(name):
    """The path of a tool that a test runs, found on the PATH."""
    path = shutil.which(name)
    if path:
        return path
    unavailable("%s is missing: apt-get install %s" % (name, PACKAGES.get(name, name)))


def applies_only(condition, why):
    """Marks a test, or a class of tests, that applies only where `condition`
    holds; elsewhere it is not run at all. `why` says what it needs."""
    def mark(test):
        if not condition:
            test.not_applicable_here = why
        return test
    return mark


class ApplicableTestLoader(unittest.TestLoader):
    """Loads the tests that apply on this system."""

    def getTestCaseNames(self, testCaseClass):
        if getattr(testCaseClass, "not_applicable_here", None):
            return []
        return [name for name in super().getTestCaseNames(testCaseClass)
                if not getattr(getattr(testCaseClass, name), "not_applicable_here", None)]


def main(argv=None):
    """Runs the module's tests as unittest.main does (`argv` as it takes
    them); writes what was skipped
    to ORVATRACE_SKIPPED, and fails a run that skipped a test, unless it is
    partial."""
    program = unittest.main(argv=argv, testLoader=ApplicableTestLoader(), verbosity=2,
                            exit=False)
    result = program.result
    skipped = result.skipped
    if skipped and os.environ.get("ORVATRACE_SKIPPED"):
        with open(os.environ["ORVATRACE_SKIPPED"], "a") as log:
            for test, reason in skipped:
                log.write("%s\t%s\n" % (test.id(), reason.replace("\n", " ")))
    if skipped and not partial_run():
        print("%d tests were skipped, which only a partial run allows" % len(skipped),
              file=sys.stderr)
        sys.exit(1)
    sys.exit(0 if result.wasSuccessful() else 1)
