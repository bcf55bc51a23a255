#!/usr/bin/env python3
"""The tests' own rules for what the machine lacks (required_tool.py): a
missing tool fails a test, naming its package, but for a partial run, which
skips it and writes it down; no run but a partial one passes with a test
skipped; a test of another system is not run at all."""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

import required_tool

HERE = os.path.dirname(os.path.abspath(__file__))

# A module of tests run as the real ones are, by required_tool.main().
CHILD = textwrap.dedent("""\
    import sys
    import unittest
    sys.path.insert(0, %r)
    import required_tool
    from required_tool import applies_only, require_tool

    class Child(unittest.TestCase):
        def test_with_a_missing_tool(self):
            require_tool("no-such-tool-here")

        def test_that_passes(self):
            pass

        @applies_only(False, "runs on another system")
        def test_of_another_system(self):
            raise AssertionError("a test of another system ran")

    @applies_only(False, "runs on another system")
    class OtherSystem(unittest.TestCase):
        def test_of_another_system(self):
            raise AssertionError("a class of another system ran")

    class Skipping(unittest.TestCase):
        def test_skipped_by_hand(self):
            if %r:
                self.skipTest("skipped by hand")

    if __name__ == "__main__":
        required_tool.main()
    """)


class RequiredToolTest(unittest.TestCase):
    def run_child(self, partial, *tests, skip_by_hand=False):
        """Runs `tests` of the child module (all by default); returns its
        status, its output and what it wrote down as skipped."""
        with tempfile.TemporaryDirectory() as folder:
            child = os.path.join(folder, "child_test.py")
            with open(child, "w") as f:
                f.write(CHILD % (HERE, skip_by_hand))
            skipped = os.path.join(folder, "skipped.txt")
            environment = {**os.environ, "ORVATRACE_SKIPPED": skipped}
            environment.pop("ORVATRACE_PARTIAL", None)
            if partial:
                environment["ORVATRACE_PARTIAL"] = "1"
            completed = subprocess.run([sys.executable, child, *tests], env=environment,
                                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            log = ""
            if os.path.exists(skipped):
                with open(skipped) as f:
                    log = f.read()
            return completed.returncode, completed.stdout.decode(), log

    def test_a_missing_tool_fails_naming_its_package(self):
        status, output, log = self.run_child(False)
        self.assertEqual(status, 1)
        self.assertIn("AssertionError: no-such-tool-here is missing: apt-get install "
                      "no-such-tool-here (make test PARTIAL=1 skips such tests instead)", output)
        self.assertEqual(log, "")

    def test_a_partial_run_skips_it_and_writes_it_down(self):
        status, output, log = self.run_child(True)
        self.assertEqual(status, 0, output)
        self.assertIn("OK (skipped=1)", output)
        self.assertEqual(log, "__main__.Child.test_with_a_missing_tool\tno-such-tool-here is "
                              "missing: apt-get install no-such-tool-here\n")

    def test_only_a_partial_run_passes_with_a_test_skipped(self):
        for partial, expected in ((True, 0), (False, 1)):
            with self.subTest(partial=partial):
                status, output, log = self.run_child(partial, "Skipping", skip_by_hand=True)
                self.assertEqual(status, expected, output)
                self.assertEqual(log, "__main__.Skipping.test_skipped_by_hand\tskipped by hand\n")
                if not partial:
                    self.assertIn("1 tests were skipped, which only a partial run allows",
                                  output)

    def test_tests_of_another_system_are_not_run(self):
        _, output, _ = self.run_child(True)
        self.assertIn("test_that_passes", output)
        self.assertNotIn("of_another_system", output)


if __name__ == "__main__":
    unittest.main(verbosity=2)
