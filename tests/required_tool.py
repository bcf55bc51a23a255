"""The tools that tests run, found on the PATH."""

import os
import shutil
import unittest


def require_tool(name):
    """The path of a tool that a test needs. Without it the test is skipped,
    but under CI, which installs every tool, that is a failure."""
    path = shutil.which(name)
    if path:
        return path
    if os.environ.get("CI") == "true":
        raise AssertionError("%s is missing; CI installs it" % name)
    raise unittest.SkipTest("%s is missing; install it to run this test" % name)
