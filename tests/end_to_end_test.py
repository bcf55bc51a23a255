#!/usr/bin/env python3
"""Runs the built program as a user does and checks its console, its exit
status and the files it leaves behind.

ORVATRACE_PROGRAM names the program. ORVATRACE_RUNNER, when set, is a command
that runs it (wine, for the Windows build); ORVATRACE_LINE_END is then the
line end of its text files and console ("crlf").
"""

import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "fixtures")
PROGRAM = os.path.abspath(os.environ["ORVATRACE_PROGRAM"]) if os.environ.get(
    "ORVATRACE_PROGRAM") else ""
RUNNER = shlex.split(os.environ.get("ORVATRACE_RUNNER", ""))
LINE_END = b"\r\n" if os.environ.get("ORVATRACE_LINE_END") == "crlf" else b"\n"
# Linux devices that fail reads and writes; Wine passes them through as well.
ON_LINUX = sys.platform.startswith("linux")

BANNER = (b"Orvatrace v1.0 by Ilvesko\n"
          b"https://ilvesko.example/orvatrace\n"
          b"=====================================\n\n")
USAGE = b"Usage: <program> <gps data input file> <kml output file>\n"
QUESTIONS = (b"Name: " b"Description: "
             b"Line color [AABBGGRR] - A=Alpha, B=Blue, G=Green, R=Red - Values [00-FF]:"
             b"Line width:" b"Line Style Color [AABBGGRR]: ")


def text(lf_text):
    """The platform's form of a text written with LF line ends."""
    return lf_text.replace(b"\n", LINE_END)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def fixture(name):
    return read(os.path.join(FIXTURES, name))


class Run:
    def __init__(self, completed):
        self.status = completed.returncode
        self.console = completed.stdout
        self.errors = completed.stderr


def run(*arguments, answers=b"", cwd=None, stdin=None):
    completed = subprocess.run(
        RUNNER + [PROGRAM, *arguments],
        input=None if stdin is not None else answers,
        stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd, timeout=120)
    return Run(completed)


class EndToEndTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="orvatrace-test-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def log(self, name, data):
        write(self.path(name), data)
        return self.path(name)

    def assertFailure(self, result, message, status=1):
        self.assertEqual(result.console, text(BANNER + message))
        self.assertEqual(result.errors, b"")
        self.assertEqual(result.status, status)


class ConversionTest(EndToEndTest):
    def convert_fixture(self, name):
        log = self.log(name + ".log", fixture(name + ".log"))
        document = self.path(name + ".kml")
        result = run(log, document, answers=fixture(name + ".answers"))
        return result, log, document

    def test_documents_match_their_fixtures(self):
        for name in ("two_paths", "empty", "faulty"):
            with self.subTest(name):
                result, log, document = self.convert_fixture(name)
                self.assertEqual(result.status, 0)
                self.assertEqual(read(document), text(fixture(name + ".kml")))
                warnings = fixture(name + ".console").replace(b"LOG", log.encode())
                self.assertEqual(result.console, text(BANNER) + QUESTIONS + text(warnings))
                self.assertEqual(result.errors, b"")

    def test_lf_and_crlf_logs_read_the_same(self):
        lf_log = self.log("lf.log", fixture("two_paths.log").replace(b"\r\n", b"\n"))
        result = run(lf_log, self.path("lf.kml"), answers=fixture("two_paths.answers"))
        self.assertEqual(result.status, 0)
        self.assertEqual(read(self.path("lf.kml")), text(fixture("two_paths.kml")))

    def test_answers_typed_with_crlf_lose_the_cr(self):
        log = self.log("t.log", fixture("two_paths.log"))
        answers = fixture("two_paths.answers").replace(b"\n", b"\r\n")
        result = run(log, self.path("t.kml"), answers=answers)
        self.assertEqual(result.status, 0)
        self.assertEqual(read(self.path("t.kml")), text(fixture("two_paths.kml")))

    def test_existing_document_is_replaced(self):
        document = self.path("old.kml")
        write(document, b"x" * 100000)
        log = self.log("empty.log", b"")
        self.assertEqual(run(log, document).status, 0)
        self.assertEqual(read(document), text(fixture("empty.kml")))

    def test_input_ending_early_leaves_the_other_answers_empty(self):
        log = self.log("empty.log", b"")
        for answers in (b"", b"Only a name", b"Name\nDescription\n"):
            with self.subTest(answers=answers):
                result = run(log, self.path("e.kml"), answers=answers)
                self.assertEqual(result.status, 0)
                name = answers.split(b"\n")[0]
                description = answers.split(b"\n")[1] if answers.count(b"\n") > 1 else b""
                expected = fixture("empty.kml").replace(
                    b"<name></name>", b"<name>" + name + b"</name>", 1).replace(
                    b"<description></description>",
                    b"<description>" + description + b"</description>", 1)
                self.assertEqual(read(self.path("e.kml")), text(expected))

    def test_without_standard_input(self):
        log = self.log("empty.log", b"")
        result = run(log, self.path("e.kml"), stdin=subprocess.DEVNULL)
        self.assertEqual(result.status, 0)
        self.assertEqual(read(self.path("e.kml")), text(fixture("empty.kml")))

    def test_warnings_past_ten_are_counted(self):
        log = self.log("bad.log", b"a b Start x\n" + b"a b 1 2 x\n" * 14 + b"a b 1 2 100\n")
        result = run(log, self.path("bad.kml"))
        self.assertEqual(result.status, 0)
        warnings = b"".join(b"Warning: %s:%d: altitude is not an integer, point not written\n"
                            % (log.encode(), line) for line in range(2, 12))
        warnings += b"Warning: %s: 4 more warnings not shown\n" % log.encode()
        self.assertEqual(result.console, text(BANNER) + QUESTIONS + text(warnings))
        self.assertIn(text(b"    2,1,1\n"), read(self.path("bad.kml")))


class ArgumentTest(EndToEndTest):
    def test_wrong_arguments_show_the_usage(self):
        for arguments in ([], ["only.log"], ["a.log", "b.kml", "c"], ["--helpme"], ["-v"],
                          ["--help", "x", "y"]):
            with self.subTest(arguments=arguments):
                result = run(*arguments, cwd=self.dir)
                self.assertFailure(result, USAGE, status=2)
                self.assertEqual(os.listdir(self.dir), [])


    def test_help(self):
        for option in ("--help", "-h"):
            with self.subTest(option):
                result = run(option, cwd=self.dir)
                self.assertEqual(result.status, 0)
                self.assertEqual(result.errors, b"")
                self.assertTrue(result.console.startswith(text(BANNER + USAGE + b"\n")))
                for line in (b"orvatrace trip.log trip.kml < answers.txt",
                             b"  2026-06-14 07:02:21 60.1703070 24.9386994 1450",
                             b"Exit status: 0 the document is complete; 1 a file could not be opened,"):
                    self.assertIn(text(line + b"\n"), result.console)
                self.assertEqual(os.listdir(self.dir), [])

    def test_version(self):
        result = run("--version", cwd=self.dir)
        self.assertEqual((result.status, result.console), (0, text(b"Orvatrace v1.0 by Ilvesko\n")))
        self.assertEqual(os.listdir(self.dir), [])


class FileErrorTest(EndToEndTest):
    def test_missing_log_leaves_the_document_untouched(self):
        result = run(self.path("missing.log"), self.path("new.kml"))
        self.assertFailure(result, b"File Open Error!")
        self.assertFalse(os.path.exists(self.path("new.kml")))

        write(self.path("old.kml"), b"keep me")
        result = run(self.path("missing.log"), self.path("old.kml"))
        self.assertFailure(result, b"File Open Error!")
        self.assertEqual(read(self.path("old.kml")), b"keep me")

    def test_log_that_is_a_folder(self):
        os.mkdir(self.path("folder.log"))
        result = run(self.path("folder.log"), self.path("new.kml"))
        self.assertFailure(result, b"File Open Error!")
        self.assertFalse(os.path.exists(self.path("new.kml")))

    def test_document_in_a_missing_folder(self):
        log = self.log("t.log", fixture("two_paths.log"))
        for document in (self.path("no/such/folder/t.kml"), self.dir):
            with self.subTest(document=document):
                self.assertFailure(run(log, document), b"File Open Error!")
        self.assertEqual(read(log), fixture("two_paths.log"))

    def test_log_and_document_are_the_same_file(self):
        data = fixture("two_paths.log")
        log = self.log("t.log", data)
        spellings = [log, os.path.join(self.dir, ".", "t.log"), "t.log"]
        if not RUNNER:
            os.symlink(log, self.path("link.kml"))
            os.link(log, self.path("hard.kml"))
            spellings += [self.path("link.kml"), self.path("hard.kml")]
        for document in spellings:
            with self.subTest(document=document):
                result = run(log, document, cwd=self.dir)
                self.assertFailure(result, b"Same File Error!\n")
                self.assertEqual(read(log), data)

    @unittest.skipUnless(ON_LINUX, "needs /proc/self/mem")
    def test_read_error_is_not_the_end_of_the_log(self):
        # Reading a process's own memory from address 0 fails with EIO.
        result = run("/proc/self/mem", self.path("t.kml"))
        self.assertEqual(result.console, text(BANNER) + QUESTIONS + text(b"File Read Error!\n"))
        self.assertEqual(result.status, 1)

    @unittest.skipUnless(ON_LINUX, "needs /dev/full")
    def test_full_disk(self):
        log = self.log("t.log", fixture("two_paths.log"))
        result = run(log, "/dev/full", answers=fixture("two_paths.answers"))
        self.assertEqual(result.console, text(BANNER) + QUESTIONS + text(b"File Write Error!\n"))
        self.assertEqual(result.status, 1)

    def test_field_longer_than_one_mebibyte(self):
        log = self.log("big.log", b"a b Start x\r\n\r\nc d " + b"9" * ((1 << 20) + 1) + b" 2 3\r\n")
        result = run(log, self.path("big.kml"))
        self.assertEqual(result.console, text(
            BANNER + QUESTIONS + b"Field Length Error! %s:3: field longer than 1 MiB\n" %
            log.encode()))
        self.assertEqual(result.status, 1)
        self.assertNotIn(b"</kml>", read(self.path("big.kml")))


if __name__ == "__main__":
    if not PROGRAM:
        sys.exit("ORVATRACE_PROGRAM must name the program to test")
    unittest.main(verbosity=2)
