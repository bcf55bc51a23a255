#!/usr/bin/env python3
"""Runs the built program as a user does and checks its console, its exit
status and the files it leaves behind.

ORVATRACE_PROGRAM names the program. ORVATRACE_RUNNER, when set, is a command
that runs it (wine, for the Windows build); ORVATRACE_LINE_END is then the
line end of its text files and console ("crlf").
"""

import os
import re
import select
import shlex
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

import required_tool
from required_tool import applies_only, require_tool, unavailable

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "fixtures")
ZIP_STREAM_READER = os.path.join(HERE, "readers", "ZipStreamReader.java")
PROGRAM = os.path.abspath(os.environ["ORVATRACE_PROGRAM"]) if os.environ.get(
    "ORVATRACE_PROGRAM") else ""
RUNNER = shlex.split(os.environ.get("ORVATRACE_RUNNER", ""))
LINE_END = b"\r\n" if os.environ.get("ORVATRACE_LINE_END") == "crlf" else b"\n"
# Linux devices that fail reads and writes; Wine passes them through as well.
ON_LINUX = sys.platform.startswith("linux")
# The reason a failed read of /proc/self/mem is given: Wine's C runtime
# makes EINVAL of the system's EIO.
READ_ERROR_REASON = b"Invalid argument" if RUNNER else b"Input/output error"
# How a run ends whose standard output's reader has gone: by SIGPIPE on
# Linux, with status 1 on Windows, which has no such signal.
READER_GONE_STATUS = 1 if RUNNER else -signal.SIGPIPE

BANNER = (b"Orvatrace v1.0 by Ilvesko\n"
          b"https://ilvesko.example/orvatrace\n"
          b"=====================================\n\n")
USAGE = b"Usage: <program> <gps data input file> <kml output file>\n"
QUESTION_LIST = [b"Name: ", b"Description: ",
                 b"Line color [AABBGGRR] - A=Alpha, B=Blue, G=Green, R=Red - Values [00-FF]:",
                 b"Line width:", b"Line Style Color [AABBGGRR]: "]
QUESTIONS = b"".join(QUESTION_LIST)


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


def assert_well_formed(document):
    """libxml2 reads the document as well-formed XML (--huge lifts its 10 MB limit
    on one text, which a long answer passes)."""
    checked = subprocess.run([require_tool("xmllint"), "--noout", "--huge", document],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if checked.returncode != 0:
        raise AssertionError("%s is not well-formed:\n%s" % (document, checked.stdout.decode()))


def run(*arguments, answers=b"", cwd=None, stdin=None, preexec_fn=None, stdout=subprocess.PIPE,
        environment=None, program=PROGRAM):
    """Runs the program, with `environment` added to this one's; every
    complete document it writes must be well-formed."""
    completed = subprocess.run(
        RUNNER + [program, *arguments],
        input=None if stdin is not None else answers,
        stdin=stdin, stdout=stdout, stderr=subprocess.PIPE, cwd=cwd, timeout=120,
        preexec_fn=preexec_fn, env={**os.environ, **environment} if environment else None)
    if completed.returncode == 0 and len(arguments) == 2:
        document = os.path.join(cwd or "", arguments[1])
        if os.path.isfile(document):
            if zipfile.is_zipfile(document):
                with tempfile.TemporaryDirectory() as folder:
                    with zipfile.ZipFile(document) as kmz:
                        assert_well_formed(kmz.extract("doc.kml", folder))
            else:
                assert_well_formed(document)
    return Run(completed)


def kmz_document(kmz):
    """The one entry of a KMZ, doc.kml, as Python's zipfile reads it (which
    checks its CRC-32)."""
    with zipfile.ZipFile(kmz) as z:
        if z.namelist() != ["doc.kml"]:
            raise AssertionError("%s holds %s" % (kmz, z.namelist()))
        if z.testzip() is not None:
            raise AssertionError("%s: doc.kml is damaged" % kmz)
        return z.read("doc.kml")


def local_header_form(archive):
    """The version that the first local header of `archive`, its bytes,
    needs, and the ids of its extra fields: (20, []) for an entry written as
    every reader reads it, (45, [1]) for one ZIP64 from its header on."""
    version, name_size, extra_size = (struct.unpack_from("<H", archive, 4)[0],
                                      *struct.unpack_from("<HH", archive, 26))
    extra, ids = archive[30 + name_size:30 + name_size + extra_size], []
    while len(extra) >= 4:
        field_id, field_size = struct.unpack_from("<HH", extra)
        ids.append(field_id)
        extra = extra[4 + field_size:]
    return version, ids


def memory_limit(limit):
    """A preexec_fn that limits the address space of the process to `limit` bytes."""
    import resource
    return lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit))


class EndToEndTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="orvatrace-test-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def log(self, name, data):
        write(self.path(name), data)
        return self.path(name)

    def assertFailure(self, result, message, errors=b"", status=1):
        """The banner and `message` on standard output, the one line
        `errors` (if any) on standard error."""
        self.assertEqual(result.console, text(BANNER + message))
        self.assertEqual(result.errors, text(errors + b"\n") if errors else b"")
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
                self.assertEqual(result.console, text(BANNER) + QUESTIONS)
                self.assertEqual(result.errors, text(warnings))

    def test_line_ends_and_byte_order_marks_do_not_change_the_document(self):
        # The fixtures have a CR LF log and LF answers. A byte-order mark is no
        # part of the first field or answer.
        log, answers = fixture("two_paths.log"), fixture("two_paths.answers")
        bom = b"\xef\xbb\xbf"
        for name, log_text, answer_text in (
                ("lf log", log.replace(b"\r\n", b"\n"), answers),
                ("answers typed with crlf lose the cr", log, answers.replace(b"\n", b"\r\n")),
                ("log with a byte-order mark", bom + log, answers),
                ("answers with a byte-order mark", log, bom + answers)):
            with self.subTest(name):
                result = run(self.log("t.log", log_text), self.path("t.kml"), answers=answer_text)
                self.assertEqual(result.status, 0)
                self.assertEqual(read(self.path("t.kml")), text(fixture("two_paths.kml")))

    def test_answers_a_viewer_cannot_use_are_warned_of_and_written_as_given(self):
        not_hex = (b"is not 8 hexadecimal digits; the form is aabbggrr (alpha, blue, green, red), "
                   b"such as ff0000ff")
        invisible = b"has alpha 00 and is invisible; the form is aabbggrr (alpha, blue, green, red)"
        log = self.log("empty.log", b"")
        for line_color, width, poly_color, hints in (
                (b"red", b"4", b"#00ff00", (b"the line color " + not_hex, None,
                                             b"the polygon color " + not_hex)),
                (b"00ff0000", b"0", b"ff0000", (b"the line color " + invisible,
                                                b"the line width is not a positive number",
                                                b"the polygon color " + not_hex)),
                (b"ff0000ff", b"thick", b"00000000", (None, b"the line width is not a positive number",
                                                      b"the polygon color " + invisible)),
                (b"   ", b" \t ", b"\t", (b"the line color " + not_hex,
                                          b"the line width is not a positive number",
                                          b"the polygon color " + not_hex))):
            with self.subTest(answers=(line_color, width, poly_color)):
                answers = b"Name\n\n%s\n%s\n%s\n" % (line_color, width, poly_color)
                result = run(log, self.path("t.kml"), answers=answers)
                self.assertEqual(result.status, 0)
                self.assertEqual(result.console, text(BANNER) + QUESTIONS)
                self.assertEqual(result.errors, b"".join(text(b"Warning: " + hint + b"\n")
                                                         for hint in hints if hint))
                document = read(self.path("t.kml"))
                for element in (b"<color>%s</color>" % line_color, b"<width>%s</width>" % width,
                                b"<color>%s</color>" % poly_color):
                    self.assertIn(element, document)

    def test_existing_document_is_replaced(self):
        document = self.path("old.kml")
        write(document, b"x" * 100000)
        log = self.log("empty.log", b"")
        self.assertEqual(run(log, document).status, 0)
        self.assertEqual(read(document), text(fixture("empty.kml")))

    def test_input_ending_early_leaves_the_other_answers_empty(self):
        log = self.log("empty.log", b"")
        for answers, name, description in ((b"", b"", b""),
                                           (b"Only a name", b"Only a name", b""),
                                           (b"Name\nDescription\n", b"Name", b"Description")):
            with self.subTest(answers=answers):
                result = run(log, self.path("e.kml"), answers=answers)
                self.assertEqual(result.status, 0)
                expected = fixture("empty.kml").replace(
                    b"<name></name>", b"<name>" + name + b"</name>").replace(
                    b"<description></description>", b"<description>" + description + b"</description>")
                self.assertEqual(read(self.path("e.kml")), text(expected))

    def test_without_standard_input(self):
        log = self.log("empty.log", b"")
        result = run(log, self.path("e.kml"), stdin=subprocess.DEVNULL)
        self.assertEqual(result.status, 0)
        self.assertEqual(read(self.path("e.kml")), text(fixture("empty.kml")))

    def test_coordinates_a_viewer_cannot_read_are_warned_of_and_written_as_given(self):
        log = self.log("c.log", b"a b Start x\n"
                                b"a b 60,1703 24,9386 100\n"       # decimal commas
                                b"a b N60.17 E24.93 100\n"         # letters
                                b"a b 90.0000001 24.9 100\n"       # beyond the pole
                                b"a b 60.17 -180.5 100\n"          # beyond the date line
                                b"a b -90 180.000 100\n")          # at the very edges: fine
        result = run(log, self.path("c.kml"))
        self.assertEqual(result.status, 0)
        warnings = b"".join(b"Warning: %s:%d: latitude or longitude is not a decimal number in "
                            b"range, point written as it stands\n" % (log.encode(), line)
                            for line in (2, 3, 4, 5))
        self.assertEqual(result.console, text(BANNER) + QUESTIONS)
        self.assertEqual(result.errors, text(warnings))
        self.assertEqual(document_coordinates(self.path("c.kml")),
                         [[b"24,9386,60,1703,1", b"E24.93,N60.17,1", b"24.9,90.0000001,1",
                           b"-180.5,60.17,1", b"180.000,-90,1"]])

    def test_warnings_past_ten_are_counted(self):
        log = self.log("bad.log", b"a b Start x\n" + b"a b 1 2 x\n" * 14 + b"a b 1 2 100\n")
        result = run(log, self.path("bad.kml"))
        self.assertEqual(result.status, 0)
        warnings = b"".join(b"Warning: %s:%d: altitude is not an integer, point not written\n"
                            % (log.encode(), line) for line in range(2, 12))
        warnings += b"Warning: %s: 4 more warnings not shown\n" % log.encode()
        self.assertEqual(result.console, text(BANNER) + QUESTIONS)
        self.assertEqual(result.errors, text(warnings))
        self.assertIn(text(b"    2,1,1\n"), read(self.path("bad.kml")))


class ArgumentTest(EndToEndTest):
    def test_wrong_arguments_show_the_usage(self):
        for arguments in ([], ["only.log"], ["a.log", "b.kml", "c"]):
            with self.subTest(arguments=arguments):
                result = run(*arguments, cwd=self.dir)
                self.assertFailure(result, USAGE, status=2)
                self.assertEqual(os.listdir(self.dir), [])

    def test_the_first_of_help_version_and_a_wrong_option_decides(self):
        # As with getopt_long: options are read in order, among the names too,
        # up to a --, and the first of these decides; the count of names is
        # judged only after the options.
        write(self.path("a.log"), fixture("two_paths.log"))
        write(self.path("a.kml"), OLD_DOCUMENT)
        for arguments, shown, status, errors in (
                (["--help", "trip.log"], "help", 0, b""),
                (["a.log", "a.kml", "--help"], "help", 0, b""),
                (["--help", "a.log", "a.kml", "extra"], "help", 0, b""),
                (["a.log", "-h", "--bogus"], "help", 0, b""),
                (["--version", "--bogus"], "version", 0, b""),
                (["a.log", "a.kml", "--version"], "version", 0, b""),
                (["--version", "trip.log"], "version", 0, b""),
                (["--bogus", "--help"], "usage", 2, b"orvatrace: unrecognized option '--bogus'\n"),
                (["a.log", "a.kml", "-x", "--version"], "usage", 2,
                 b"orvatrace: invalid option -- 'x'\n"),
                (["a.log", "--", "--help"], "convert", 0, b""),
                (["--", "--help"], "usage", 2, b"")):
            with self.subTest(arguments=arguments):
                result = run(*arguments, cwd=self.dir, answers=fixture("two_paths.answers"))
                self.assertEqual((result.status, result.errors), (status, text(errors)))
                if shown == "help":
                    self.assertTrue(result.console.startswith(text(BANNER + USAGE + b"\n")))
                    self.assertIn(text(b"  -h, --help"), result.console)
                elif shown == "version":
                    self.assertTrue(result.console.startswith(text(b"Orvatrace v1.0 by Ilvesko\n"
                                                                   b"Copyright (C) 2026")))
                elif shown == "usage":
                    self.assertEqual(result.console, text(BANNER + USAGE))
                if shown == "convert":
                    # "--help" after -- is the document's name.
                    self.assertEqual(result.console, text(BANNER) + QUESTIONS)
                    self.assertEqual(read(self.path("--help")), text(fixture("two_paths.kml")))
                    os.remove(self.path("--help"))
                self.assertEqual(sorted(os.listdir(self.dir)), ["a.kml", "a.log"])
                self.assertEqual(read(self.path("a.kml")), OLD_DOCUMENT)

    def test_help(self):
        for option in ("--help", "-h"):
            with self.subTest(option):
                result = run(option, cwd=self.dir)
                self.assertEqual(result.status, 0)
                self.assertEqual(result.errors, b"")
                self.assertTrue(result.console.startswith(text(BANNER + USAGE + b"\n")))
                for line in (b"orvatrace trip.log trip.kml < answers.txt",
                             b"A document whose name ends in .kmz (in any case) is written as KMZ, a zip",
                             b"  2026-06-14 07:02:21 60.1703070 24.9386994 1450",
                             b"Exit status: 0 the document is complete; 1 a file could not be opened,"):
                    self.assertIn(text(line + b"\n"), result.console)
                self.assertEqual(os.listdir(self.dir), [])

    def test_version(self):
        result = run("--version", cwd=self.dir)
        notice = (
            b"Orvatrace v1.0 by Ilvesko\n"
            b"Copyright (C) 2026 the Orvatrace authors\n"
            b"License MIT: <https://opensource.org/licenses/MIT>\n"
            b"This is free software: you are free to change and redistribute it.\n"
            b"There is NO WARRANTY, to the extent permitted by law.\n"
        )
        self.assertEqual((result.status, result.console), (0, text(notice)))
        self.assertEqual(os.listdir(self.dir), [])

    @applies_only(ON_LINUX, "needs /dev/full")
    def test_help_and_version_that_cannot_be_written(self):
        for option in ("--help", "--version"):
            with self.subTest(option), open("/dev/full", "wb") as full:
                result = run(option, stdout=full)
                self.assertEqual((result.status, result.errors),
                                 (1, text(b"orvatrace: writing standard output: "
                                          b"No space left on device\n")))


# The answers of two_paths.answers, as arguments.
NAME, DESCRIPTION, LINE_COLOR, LINE_WIDTH, POLY_COLOR = (
    a.decode() for a in fixture("two_paths.answers").split(b"\n")[:5])
ALL_ANSWERS = ["-n", NAME, "-d", DESCRIPTION, "-c", LINE_COLOR, "-w", LINE_WIDTH, "-p", POLY_COLOR]


class OptionTest(EndToEndTest):
    """The answers and switches as options, in every form getopt_long takes."""

    def setUp(self):
        super().setUp()
        self.log_path = self.log("t.log", fixture("two_paths.log"))
        self.document = self.path("t.kml")

    def assertTwoPathsDocument(self, result, console=text(BANNER), errors=b""):
        self.assertEqual((result.status, result.console, result.errors), (0, console, errors))
        self.assertEqual(read(self.document), text(fixture("two_paths.kml")))

    def test_forms_of_options_make_the_same_document(self):
        log, kml = self.log_path, self.document
        for name, arguments in (
                ("short, values apart", ALL_ANSWERS + [log, kml]),
                ("short, values attached", ["-n" + NAME, "-d" + DESCRIPTION, "-c" + LINE_COLOR,
                                            "-w" + LINE_WIDTH, "-p" + POLY_COLOR, log, kml]),
                ("long with =", ["--name=" + NAME, "--description=" + DESCRIPTION,
                                 "--line-color=" + LINE_COLOR, "--line-width=" + LINE_WIDTH,
                                 "--poly-color=" + POLY_COLOR, log, kml]),
                ("long, values apart", ["--name", NAME, "--description", DESCRIPTION,
                                        "--line-color", LINE_COLOR, "--line-width", LINE_WIDTH,
                                        "--poly-color", POLY_COLOR, log, kml]),
                ("unique prefixes", ["--na=" + NAME, "--desc", DESCRIPTION, "--line-c=" + LINE_COLOR,
                                     "--line-w", LINE_WIDTH, "--p", POLY_COLOR, log, kml]),
                ("after the names", [log, kml] + ALL_ANSWERS),
                ("between the names", [log] + ALL_ANSWERS[:6] + [kml] + ALL_ANSWERS[6:]),
                ("the last of one option counts", ["-n", "first"] + ALL_ANSWERS + [log, kml]),
                ("-- before the names", ALL_ANSWERS + ["--", log, kml]),
                ("-- between the names", ALL_ANSWERS + [log, "--", kml])):
            with self.subTest(name):
                self.assertTwoPathsDocument(run(*arguments, cwd=self.dir))

    def test_grouped_short_options_and_quiet(self):
        for arguments in (["-q"] + ALL_ANSWERS, ["--quiet"] + ALL_ANSWERS,
                          ["--qui"] + ALL_ANSWERS, ["-qn", NAME] + ALL_ANSWERS[2:],
                          ALL_ANSWERS[:6] + ["-qw" + LINE_WIDTH] + ALL_ANSWERS[8:]):
            with self.subTest(arguments=arguments):
                # Nothing on standard output at all.
                self.assertTwoPathsDocument(run(*arguments, self.log_path, self.document),
                                            console=b"")

    def test_names_that_look_like_options_after_double_dash(self):
        write(self.path("-x.log"), fixture("two_paths.log"))
        result = run(*ALL_ANSWERS, "--", "-x.log", "-q", cwd=self.dir)
        self.assertEqual((result.status, result.console), (0, text(BANNER)))
        self.assertEqual(read(self.path("-q")), text(fixture("two_paths.kml")))

    def test_a_value_may_look_like_an_option(self):
        result = run("-n", "--quiet", "--description", "-d", *ALL_ANSWERS[4:], self.log_path,
                     self.document)
        self.assertEqual((result.status, result.console), (0, text(BANNER)))
        self.assertEqual(answer_elements(self.document)[:2], [b"--quiet", b"-d"])

    def test_a_question_answered_by_an_option_is_not_asked(self):
        typed = fixture("two_paths.answers").split(b"\n")[:5]
        for question in range(5):
            given = ALL_ANSWERS[2 * question:2 * question + 2]
            with self.subTest(given[0]):
                answers = b"".join(a + b"\n" for i, a in enumerate(typed) if i != question)
                result = run(*given, self.log_path, self.document, answers=answers)
                self.assertTwoPathsDocument(result, console=text(BANNER) + b"".join(
                    q for i, q in enumerate(QUESTION_LIST) if i != question))
                # Quiet, the rest are still read one a line.
                result = run("-q", *given, self.log_path, self.document, answers=answers)
                self.assertTwoPathsDocument(result, console=b"")

    def test_answers_given_as_options_get_the_hints_typed_ones_get(self):
        result = run("-q", "-n", "", "-d", "", "-c", "red", "-w", "0", "-p", "00ff0000",
                     self.log("empty.log", b""), self.document)
        self.assertEqual((result.status, result.console), (0, b""))
        self.assertEqual(result.errors, text(
            b"Warning: the line color is not 8 hexadecimal digits; the form is aabbggrr (alpha, "
            b"blue, green, red), such as ff0000ff\n"
            b"Warning: the line width is not a positive number\n"
            b"Warning: the polygon color has alpha 00 and is invisible; the form is aabbggrr "
            b"(alpha, blue, green, red)\n"))
        self.assertEqual(answer_elements(self.document), [b"", b"", b"red", b"0", b"00ff0000"])

    def test_quiet_warnings_are_on_standard_error_alone(self):
        log = self.log("faulty.log", fixture("faulty.log"))
        result = run("-q", log, self.document, answers=fixture("faulty.answers"))
        self.assertEqual((result.status, result.console), (0, b""))
        self.assertEqual(result.errors, text(fixture("faulty.console").replace(b"LOG", log.encode())))
        self.assertEqual(read(self.document), text(fixture("faulty.kml")))

    @applies_only(not RUNNER, "runs the program from a shell loop")
    def test_a_loop_over_names_on_standard_input_converts_every_log(self):
        # No conversion reads standard input, so none takes the list's names.
        names = ["t", "day1", "day 2", "night"]  # t.log is there already
        for name in names[1:]:
            write(self.path(name + ".log"), fixture("two_paths.log"))
        loop = ('ls *.log | while read -r log; do "$0" -q -n "${log%.log}" -d "" -c ff0000ff '
                '-w 4 -p 7f00ff00 -- "$log" "${log%.log}.kml" || echo "failed: $log"; done')
        completed = subprocess.run(["bash", "-c", loop, PROGRAM], cwd=self.dir,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        self.assertEqual((completed.returncode, completed.stdout, completed.stderr), (0, b"", b""))
        for name in names:
            with self.subTest(name):
                self.assertEqual(answer_elements(self.path(name + ".kml")),
                                 [name.encode(), b"", b"ff0000ff", b"4", b"7f00ff00"])

    def test_wrong_options_show_the_usage_and_touch_no_file(self):
        write(self.document, OLD_DOCUMENT)
        for arguments, problem in (
                (["--bogus", "t.log", "t.kml"], b"unrecognized option '--bogus'"),
                (["t.log", "t.kml", "--bogus=1"], b"unrecognized option '--bogus=1'"),
                (["--helpme"], b"unrecognized option '--helpme'"),
                (["-v"], b"invalid option -- 'v'"),
                (["-x.log", "t.kml"], b"invalid option -- 'x'"),
                (["-nDay", "-qx", "t.log", "t.kml"], b"invalid option -- 'x'"),
                (["t.log", "t.kml", "--name"], b"option '--name' requires an argument"),
                (["t.log", "t.kml", "--na"], b"option '--name' requires an argument"),
                (["t.log", "t.kml", "-n"], b"option requires an argument -- 'n'"),
                (["t.log", "t.kml", "-qc"], b"option requires an argument -- 'c'"),
                # The argument whole, as getopt_long names it.
                (["--li=ff0000ff", "t.log", "t.kml"],
                 b"option '--li=ff0000ff' is ambiguous; possibilities: '--line-color' "
                 b"'--line-width'"),
                (["t.log", "t.kml", "--li"],
                 b"option '--li' is ambiguous; possibilities: '--line-color' '--line-width'"),
                (["--quiet=yes", "t.log", "t.kml"], b"option '--quiet' doesn't allow an argument"),
                (["--bogus", "--help"], b"unrecognized option '--bogus'"),
                # The count of names is wrong after the options: the line
                # gives it, and names an option that took a name as its value.
                (["-n", "t.log", "t.kml"],
                 b"1 name after the options, where a log and a document are wanted; "
                 b"option '-n' took 't.log' as its value"),
                (["-q", "t.log", "t.kml", "extra"],
                 b"3 names after the options, where a log and a document are wanted"),
                # Without options the usage says it alone.
                (["--", "--help"], b"")):
            with self.subTest(arguments=arguments):
                result = run(*arguments, cwd=self.dir)
                # A -q read before the wrong option leaves out the banner.
                quiet = any(a.startswith("-q") for a in arguments)
                self.assertEqual(result.console, text((b"" if quiet else BANNER) + USAGE))
                self.assertEqual(result.errors, text(b"orvatrace: " + problem + b"\n")
                                 if problem else b"")
                self.assertEqual(result.status, 2)
                self.assertEqual(sorted(os.listdir(self.dir)), ["t.kml", "t.log"])
                self.assertEqual(read(self.document), OLD_DOCUMENT)


class FileErrorTest(EndToEndTest):
    def test_document_folder_that_cannot_be_written(self):
        log = self.log("t.log", fixture("two_paths.log"))
        folder = self.path("read-only")
        os.mkdir(folder, 0o555)
        if os.geteuid() == 0:
            # Root may create files in any folder, but not on a read-only
            # file system.
            mount_tmpfs(self, folder, "ro,size=64k")
            # Windows knows no read-only file system, only access denied.
            reason = b"Permission denied" if RUNNER else b"Read-only file system"
        else:
            reason = b"Permission denied"
        document = os.path.join(folder, "t.kml")
        result = run(log, document)
        self.assertFailure(result, b"File Open Error!",
                           b"orvatrace: cannot create document '%s': %s" %
                           (document.encode(), reason))
        self.assertFalse(os.path.exists(document))

    def test_log_that_cannot_be_opened(self):
        os.mkdir(self.path("folder.log"))
        cases = [("missing.log", b"No such file or directory"),
                 (self.path("folder.log"), b"Is a directory")]
        if os.geteuid() != 0:  # root reads files whatever their mode
            unreadable = self.log("unreadable.log", fixture("two_paths.log"))
            os.chmod(unreadable, 0)
            cases.append((unreadable, b"Permission denied"))
        for log, reason in cases:
            with self.subTest(log=log):
                result = run(log, "new.kml", cwd=self.dir)
                self.assertFailure(result, b"File Open Error!",
                                   b"orvatrace: cannot open log '%s': %s" % (log.encode(), reason))
                self.assertFalse(os.path.exists(self.path("new.kml")))

    def test_document_in_a_missing_folder_or_a_folder(self):
        log = self.log("t.log", fixture("two_paths.log"))
        for document, reason in ((self.path("no/such/folder/t.kml"), b"No such file or directory"),
                                 (self.dir, b"Is a directory")):
            with self.subTest(document=document):
                self.assertFailure(run(log, document), b"File Open Error!",
                                   b"orvatrace: cannot create document '%s': %s" %
                                   (document.encode(), reason))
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
                self.assertFailure(result, b"Same File Error!\n",
                                   b"orvatrace: log '%s' and document '%s' are the same file" %
                                   (log.encode(), document.encode()))
                self.assertEqual(read(log), data)

    @applies_only(not RUNNER, "names the console input by Linux paths")
    def test_log_that_is_the_console_input_is_refused(self):
        # The answers would take the log's first bytes, or the log the
        # answers'; nothing is written.
        answers = fixture("two_paths.answers")
        answers_file = self.log("answers.txt", answers + fixture("two_paths.log"))
        write(self.path("keep.kml"), b"earlier document")
        for log, stdin in (("/dev/stdin", "pipe"), ("/proc/self/fd/0", "pipe"),
                           ("/dev/stdin", "file"), (answers_file, "file")):
            with self.subTest(log=log, stdin=stdin):
                with open(answers_file, "rb") as f:
                    result = run(log, self.path("keep.kml"), answers=answers,
                                 stdin=f if stdin == "file" else None)
                self.assertFailure(result, b"Same File Error!\n",
                                   b"orvatrace: log '%s' is the console input, which the answers "
                                   b"are read from" % log.encode())
                self.assertEqual(read(self.path("keep.kml")), b"earlier document")
                self.assertEqual(sorted(os.listdir(self.dir)), ["answers.txt", "keep.kml"])

    @applies_only(not RUNNER, "names the console input by Linux paths")
    def test_log_that_is_the_console_device_is_read_after_the_answers(self):
        # A device hands each reader what comes next: nothing is lost.
        with open(os.devnull, "rb") as null:
            for log in (os.devnull, "/dev/stdin"):
                with self.subTest(log=log):
                    result = run(log, self.path("t.kml"), stdin=null)
                    self.assertEqual(result.status, 0)
                    self.assertEqual(result.errors, b"")
                    self.assertTrue(read(self.path("t.kml")).endswith(b"</kml>"))

    @applies_only(ON_LINUX, "needs /proc/self/mem")
    def test_read_error_is_not_the_end_of_the_log(self):
        # Reading a process's own memory from address 0 fails with EIO.
        result = run("/proc/self/mem", self.path("t.kml"))
        self.assertFailure(result, QUESTIONS + b"File Read Error!\n",
                           b"orvatrace: reading log '/proc/self/mem': " + READ_ERROR_REASON)

    @applies_only(ON_LINUX, "needs /dev/full")
    def test_full_disk(self):
        log = self.log("t.log", fixture("two_paths.log"))
        result = run(log, "/dev/full", answers=fixture("two_paths.answers"))
        self.assertFailure(result, QUESTIONS + b"File Write Error!\n",
                           b"orvatrace: writing document '/dev/full': No space left on device")

    def test_field_longer_than_one_mebibyte(self):
        log = self.log("big.log", b"a b Start x\r\n\r\nc d " + b"9" * ((1 << 20) + 1) + b" 2 3\r\n")
        result = run(log, self.path("big.kml"))
        self.assertFailure(result,
                           QUESTIONS + b"Field Length Error! %s:3: field longer than 1 MiB\n" %
                           log.encode(),
                           b"orvatrace: reading log '%s': line 3: field longer than 1 MiB" %
                           log.encode())
        self.assertFalse(os.path.exists(self.path("big.kml")))


OLD_DOCUMENT = b"<kml>the document of an earlier run</kml>\n"
OLD_MODE = 0o640
COLOR_QUESTION = b"Line color [AABBGGRR] - A=Alpha, B=Blue, G=Green, R=Red - Values [00-FF]:"


def file_size_limit(limit):
    """A preexec_fn that limits the size of the files the process writes."""
    import resource
    return lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))


def open_file_limit(limit):
    """A preexec_fn that limits the files the process may have open."""
    import resource
    return lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))


def refused(what, detail):
    """Ends a test that the machine refuses `what` for (as root it is not)."""
    unavailable("%s is refused here: %s" % (what, detail))


def mount_tmpfs(test, folder, options):
    """Mounts a tmpfs of `options` on `folder` until the test ends."""
    completed = subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", folder],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if completed.returncode != 0:
        refused("mounting a tmpfs", completed.stdout.decode())
    test.addCleanup(subprocess.run, ["umount", folder])


def as_another_user():
    """A preexec_fn that runs the process as the user nobody."""
    import pwd
    try:
        nobody = pwd.getpwnam("nobody")
    except KeyError:
        refused("changing users", "there is no user nobody")
    if os.geteuid() != 0:
        refused("changing users", "not root")

    def change():
        os.setgroups([])
        os.setgid(nobody.pw_gid)
        os.setuid(nobody.pw_uid)
    return change


class OldDocumentTest(EndToEndTest):
    """A run that fails or is stopped leaves the document of an earlier run
    byte for byte, with its mode, and no other file beside it."""

    def setUp(self):
        super().setUp()
        self.folder = self.path("out")
        os.mkdir(self.folder)
        self.document = os.path.join(self.folder, "keep.kml")
        write(self.document, OLD_DOCUMENT)
        os.chmod(self.document, OLD_MODE)

    def assertOldDocumentKept(self):
        self.assertEqual(read(self.document), OLD_DOCUMENT)
        self.assertEqual(os.stat(self.document).st_mode & 0o7777, OLD_MODE)
        self.assertEqual(os.listdir(self.folder), [os.path.basename(self.document)])

    def long_log(self):
        """A log whose document is some 300 KB."""
        log = self.path("long.log")
        if not os.path.exists(log):
            write_generated_log(log, 2, 3000)
        return log

    def test_failures_leave_the_old_document(self):
        document = self.document.encode()
        long_field = self.log("field.log", b"a b Start x\nc d " + b"9" * ((1 << 20) + 1) + b" 2 3\n")
        cases = [
            ("a field too long", dict(arguments=(long_field, self.document)),
             QUESTIONS + b"Field Length Error! %s:2: field longer than 1 MiB\n" % long_field.encode(),
             b"orvatrace: reading log '%s': line 2: field longer than 1 MiB" % long_field.encode()),
            ("a missing log", dict(arguments=(self.path("missing.log"), self.document)),
             b"File Open Error!",
             b"orvatrace: cannot open log '%s': No such file or directory" %
             self.path("missing.log").encode()),
        ]
        if ON_LINUX:
            cases.append(("a read error", dict(arguments=("/proc/self/mem", self.document)),
                          QUESTIONS + b"File Read Error!\n",
                          b"orvatrace: reading log '/proc/self/mem': " + READ_ERROR_REASON))
        if not RUNNER:
            folder = os.open(self.dir, os.O_RDONLY)
            self.addCleanup(os.close, folder)
            cases += [
                ("a file-size limit", dict(arguments=(self.long_log(), self.document),
                                           preexec_fn=file_size_limit(1 << 16)),
                 QUESTIONS + b"File Write Error!\n",
                 b"orvatrace: writing document '%s': File too large" % document),
                ("a console input that fails", dict(arguments=(self.long_log(), self.document),
                                                    stdin=folder),
                 b"Name: Console Read Error!\n",
                 b"orvatrace: reading the console: Is a directory"),
            ]
        for name, how, console, errors in cases:
            with self.subTest(name):
                arguments = how.pop("arguments")
                self.assertFailure(run(*arguments, **how), console, errors)
                self.assertOldDocumentKept()

    @applies_only(not RUNNER, "limits the size of a file")
    def test_a_kmz_cut_short_by_a_failed_write_leaves_the_old_one(self):
        # Each limit cuts the archive at another place: in its local header,
        # in its data, or in its last records.
        answers = b"Long\n\nff0000ff\n3\n\n"
        whole = self.path("whole.kmz")
        self.assertEqual(run(self.long_log(), whole, answers=answers).status, 0)
        size = os.path.getsize(whole)
        os.remove(self.document)
        self.document = os.path.join(self.folder, "keep.kmz")
        for limit in (20, size // 2, size - 30):
            with self.subTest(limit=limit):
                write(self.document, OLD_DOCUMENT)
                os.chmod(self.document, OLD_MODE)
                result = run(self.long_log(), self.document, answers=answers,
                             preexec_fn=file_size_limit(limit))
                self.assertFailure(result, QUESTIONS + b"File Write Error!\n",
                                   b"orvatrace: writing document '%s': File too large" %
                                   self.document.encode())
                self.assertOldDocumentKept()

    def fill_the_folder(self):
        """The folder on a file system with no room for a file beside the old
        document (two inodes: the folder's and the document's)."""
        mount_tmpfs(self, self.folder, "size=4m,nr_inodes=2")
        write(self.document, OLD_DOCUMENT)
        os.chmod(self.document, OLD_MODE)

    def test_no_new_file_fails_before_the_first_question(self):
        # Anything but the folder refusing new files: the old document is
        # never cut short to be written in place.
        log = self.log("t.log", fixture("two_paths.log"))
        too_long = os.path.join(self.folder, "n" * 256 + ".kml")
        cases = []
        if not RUNNER:
            cases.append(("a name too long", too_long, None, {}, b"File name too long"))
        # The sanitizers' own checks need descriptors of their own.
        if not RUNNER and not os.environ.get("ORVATRACE_SANITIZED"):
            cases.append(("too many open files", self.document, None,
                          dict(preexec_fn=open_file_limit(5)), b"Too many open files"))
        # Last: the folder stays full.
        cases.append(("no room for a file", self.document, self.fill_the_folder, {},
                      b"No space left on device"))
        for name, document, setup, how, reason in cases:
            with self.subTest(name):
                if setup:
                    setup()
                self.assertFailure(run(log, document, answers=fixture("two_paths.answers"), **how),
                                   b"File Open Error!",
                                   b"orvatrace: cannot create document '%s': %s" %
                                   (document.encode(), reason))
                self.assertOldDocumentKept()

    @applies_only(not RUNNER, "mounts a Linux file system")
    def test_full_file_system(self):
        # A file system of 128 KiB holds the old document but not the new.
        mount_tmpfs(self, self.folder, "size=128k")
        write(self.document, OLD_DOCUMENT)
        os.chmod(self.document, OLD_MODE)
        self.assertFailure(run(self.long_log(), self.document), QUESTIONS + b"File Write Error!\n",
                           b"orvatrace: writing document '%s': No space left on device" %
                           self.document.encode())
        self.assertOldDocumentKept()

    def start(self, log, stdin=subprocess.PIPE, prefix=()):
        process = subprocess.Popen([*prefix, *RUNNER, PROGRAM, log, self.document], stdin=stdin,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(process.wait)
        self.addCleanup(process.kill)
        for stream in (process.stdin, process.stdout, process.stderr):
            if stream:
                self.addCleanup(stream.close)
        return process

    def interrupt_at_the_color_question(self, prefix=()):
        log = self.log("t.log", fixture("two_paths.log"))
        process = self.start(log, prefix=prefix)
        process.stdin.write(b"Name\nDescription\n")
        process.stdin.flush()
        read_until(process.stdout.fileno(), b"", COLOR_QUESTION)
        process.send_signal(signal.SIGINT)
        self.assertEqual(process.wait(timeout=30), -signal.SIGINT)
        self.assertOldDocumentKept()

    @applies_only(not RUNNER, "sends a signal")
    def test_ctrl_c_at_a_question(self):
        self.interrupt_at_the_color_question()

    @applies_only(not RUNNER, "hides /proc in a mount namespace of its own")
    def test_ctrl_c_at_a_question_without_proc(self):
        # Without /proc the new document cannot be made without a name; the
        # named one it is made under goes at the signal.
        if os.geteuid() != 0:
            unavailable("hiding /proc in a mount namespace needs root")
        if subprocess.run(["unshare", "-m", "true"], stderr=subprocess.DEVNULL).returncode != 0:
            unavailable("unshare -m is refused here")
        self.interrupt_at_the_color_question(
            prefix=("unshare", "-m", "sh", "-c", 'mount -t tmpfs none /proc && exec "$@"', "-"))

    @applies_only(not RUNNER, "sends a signal")
    def test_terminated_while_the_log_arrives_through_a_fifo(self):
        fifo = self.path("log.fifo")
        os.mkfifo(fifo)
        process = self.start(fifo, stdin=subprocess.DEVNULL)
        with open(fifo, "wb") as log:
            log.write(fixture("two_paths.log") * 100)
            log.flush()
            read_until(process.stdout.fileno(), b"", QUESTIONS)
            time.sleep(0.2)
            process.send_signal(signal.SIGTERM)
            self.assertEqual(process.wait(timeout=30), -signal.SIGTERM)
        self.assertOldDocumentKept()


class DocumentPlaceTest(EndToEndTest):
    """A complete document takes the place of the old one as the old one was
    reached: through its link, with its mode; a device stays a device."""

    def convert(self, document):
        log = self.log("t.log", fixture("two_paths.log"))
        result = run(log, document, answers=fixture("two_paths.answers"))
        self.assertEqual((result.status, result.errors), (0, b""))

    def test_replaces_and_keeps_the_mode(self):
        document = self.path("trip.kml")
        write(document, OLD_DOCUMENT)
        os.chmod(document, OLD_MODE)
        self.convert(document)
        self.assertEqual(read(document), text(fixture("two_paths.kml")))
        if not RUNNER:
            self.assertEqual(os.stat(document).st_mode & 0o7777, OLD_MODE)
        self.assertEqual(sorted(os.listdir(self.dir)), ["t.log", "trip.kml"])

    @applies_only(not RUNNER, "makes a path longer than Windows' 260 characters")
    def test_a_name_near_the_longest_a_file_may_have(self):
        # The temporary name beside it must not outgrow what a name may be.
        name = "a" * 251 + ".kml"
        for old in (None, OLD_DOCUMENT):
            if old is not None:
                write(self.path(name), old)
            self.convert(self.path(name))
            self.assertEqual(read(self.path(name)), fixture("two_paths.kml"))
            self.assertEqual(sorted(os.listdir(self.dir)), [name, "t.log"])

    @applies_only(not RUNNER, "makes a path longer than Windows' 260 characters")
    def test_a_path_near_the_longest_a_path_may_have(self):
        # Only the names in the folder count, not the path: the temporary's
        # path is longer than a path may be.
        folder = self.dir
        while len(folder) < 4085 - 2 * 201:
            folder = os.path.join(folder, "f" * 200)
        folder = os.path.join(folder, "f" * (4085 - len(folder) - len("/trip.kml") - 1))
        os.makedirs(folder)
        document = os.path.join(folder, "trip.kml")
        self.assertEqual(len(document), 4085)
        for old in (None, OLD_DOCUMENT):
            if old is not None:
                write(document, old)
            self.convert(document)
            self.assertEqual(read(document), fixture("two_paths.kml"))
            self.assertEqual(os.listdir(folder), ["trip.kml"])

    @applies_only(not RUNNER, "takes Linux process ids, which Wine's are not")
    def test_temporaries_of_ended_runs_are_removed(self):
        # Names of this program's form whose process has ended go; a running
        # process's, and other names, stay.
        ended = subprocess.Popen(RUNNER + [PROGRAM, "--version"], stdout=subprocess.DEVNULL)
        ended.wait()
        gone = [".trip.kml.%d.0.tmp" % ended.pid, ".trip.kml.%d.99.tmp" % ended.pid]
        kept = [".trip.kml.%d.0.tmp" % os.getpid(), ".trip.kml.%d.100.tmp" % ended.pid,
                ".trip.kml.0%d.0.tmp" % ended.pid, ".trip.kml.%d.0.tmpx" % ended.pid,
                ".trip.kml.%d.tmp" % ended.pid, ".other.kml.%d.0.tmp" % ended.pid]
        for name in gone + kept:
            write(self.path(name), OLD_DOCUMENT)
        self.convert(self.path("trip.kml"))
        self.assertEqual(read(self.path("trip.kml")), text(fixture("two_paths.kml")))
        self.assertEqual(sorted(os.listdir(self.dir)), sorted(kept + ["t.log", "trip.kml"]))

    @applies_only(not RUNNER, "locks files as Linux does")
    def test_temporaries_that_a_process_holds_stay(self):
        # The process that a name names may run where this one cannot see it
        # (another PID namespace, another machine): a file that a process
        # holds locked stays, whatever its name says; once free it goes.
        import fcntl
        ended = subprocess.Popen([PROGRAM, "--version"], stdout=subprocess.DEVNULL)
        ended.wait()
        held, free = ".trip.kml.%d.0.tmp" % ended.pid, ".trip.kml.%d.1.tmp" % ended.pid
        for name in (held, free):
            write(self.path(name), OLD_DOCUMENT)
        with open(self.path(held), "rb") as holder:
            fcntl.flock(holder, fcntl.LOCK_EX)
            self.convert(self.path("trip.kml"))
            self.assertEqual(sorted(os.listdir(self.dir)), [held, "t.log", "trip.kml"])
        self.convert(self.path("trip.kml"))
        self.assertEqual(sorted(os.listdir(self.dir)), ["t.log", "trip.kml"])

    @applies_only(not RUNNER and not os.environ.get("ORVATRACE_SANITIZED"),
                  "runs the program in Linux namespaces of its own, one without the /proc "
                  "that the sanitizers need")
    def test_a_run_in_another_pid_namespace_leaves_a_live_runs_temporary(self):
        # A folder shared with a container, whose runs see no process of this
        # one's. Without /proc the live run writes its new document under its
        # temporary name all along.
        if os.geteuid() != 0:
            unavailable("namespaces of the program's own need root")
        for namespaces in (["-m"], ["-fp", "--mount-proc"]):
            if subprocess.run(["unshare", *namespaces, "true"],
                              stderr=subprocess.DEVNULL).returncode != 0:
                unavailable("unshare %s is refused here" % " ".join(namespaces))
        log = self.log("t.log", fixture("two_paths.log"))
        document = self.path("trip.kml")
        live = subprocess.Popen(
            ["unshare", "-m", "sh", "-c", 'mount -t tmpfs none /proc && exec "$@"', "-", PROGRAM,
             log, document], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE)
        self.addCleanup(live.kill)
        read_until(live.stdout.fileno(), b"", BANNER + b"Name: ")
        temporary = ".trip.kml.%d.0.tmp" % live.pid
        self.assertEqual(sorted(os.listdir(self.dir)), [temporary, "t.log"])
        other = subprocess.run(["unshare", "-fp", "--mount-proc", PROGRAM, "-q", *DAY_OPTIONS,
                                log, document], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               timeout=60)
        self.assertEqual((other.returncode, other.stdout, other.stderr), (0, b"", b""))
        self.assertEqual(sorted(os.listdir(self.dir)), [temporary, "t.log", "trip.kml"])
        _, errors = live.communicate(fixture("two_paths.answers"), timeout=60)
        self.assertEqual((live.returncode, errors), (0, b""))
        self.assertEqual(read(document), fixture("two_paths.kml"))
        self.assertEqual(sorted(os.listdir(self.dir)), ["t.log", "trip.kml"])

    def test_a_symbolic_link_stays_a_link(self):
        os.mkdir(self.path("real"))
        write(self.path("real/trip.kml"), OLD_DOCUMENT)
        os.symlink("real/trip.kml", self.path("link.kml"))
        self.convert(self.path("link.kml"))
        self.assertTrue(os.path.islink(self.path("link.kml")))
        self.assertEqual(read(self.path("real/trip.kml")), text(fixture("two_paths.kml")))
        self.assertEqual(os.listdir(self.path("real")), ["trip.kml"])

    @applies_only(ON_LINUX and not RUNNER, "writes a Linux device")
    def test_the_null_device_stays_a_device(self):
        self.convert("/dev/null")
        self.assertTrue(stat.S_ISCHR(os.stat("/dev/null").st_mode))

    @applies_only(RUNNER, "names a Windows device")
    def test_the_windows_null_device_is_written_directly(self):
        self.log("t.log", fixture("two_paths.log"))
        result = run("t.log", "NUL", answers=fixture("two_paths.answers"), cwd=self.dir)
        self.assertEqual((result.status, result.errors), (0, b""))
        self.assertEqual(os.listdir(self.dir), ["t.log"])

    def temporary_folder(self):
        """A folder for the program's temporary files that anyone may use."""
        folder = self.path("tmp")
        os.mkdir(folder)
        os.chmod(folder, 0o1777)
        return folder

    def shared_document(self, tmpfs_options=None):
        """This user's document, which anyone may write, in a sticky folder
        (on a tmpfs of `tmpfs_options`), and a preexec_fn that runs the
        program as another user, who may write it but not replace it, and
        a copy of the program that user can run wherever the build is."""
        user = as_another_user()
        os.chmod(self.dir, 0o755)
        program = self.path("orvatrace")
        shutil.copy(PROGRAM, program)
        os.chmod(program, 0o755)
        folder = self.path("shared")
        os.mkdir(folder)
        if tmpfs_options:
            mount_tmpfs(self, folder, tmpfs_options)
        os.chmod(folder, 0o1777)
        document = os.path.join(folder, "shared.kml")
        write(document, OLD_DOCUMENT)
        os.chmod(document, 0o666)
        return document, user, program

    @applies_only(not RUNNER, "changes users")
    def test_another_users_file_in_a_sticky_folder(self):
        # The new document is copied over the old one from the temporary folder.
        document, user, program = self.shared_document()
        temporary = self.temporary_folder()
        log = self.log("t.log", fixture("two_paths.log"))
        result = run(log, document, answers=fixture("two_paths.answers"), preexec_fn=user,
                     environment={"TMPDIR": temporary}, program=program)
        self.assertEqual((result.status, result.errors), (0, b""))
        self.assertEqual(read(document), fixture("two_paths.kml"))
        self.assertEqual(os.stat(document).st_uid, os.getuid())
        self.assertEqual(os.listdir(os.path.dirname(document)), ["shared.kml"])
        self.assertEqual(os.listdir(temporary), [])

    @applies_only(not RUNNER, "changes users")
    def test_a_failed_copy_keeps_the_new_document(self):
        # Room for the old document, not for the new one.
        document, user, program = self.shared_document(tmpfs_options="size=64k")
        temporary = self.temporary_folder()
        log = self.path("long.log")
        write_generated_log(log, 2, 3000)
        answers = fixture("two_paths.answers")
        result = run(log, document, answers=answers, preexec_fn=user,
                     environment={"TMPDIR": temporary}, program=program)
        [kept] = os.listdir(temporary)
        self.assertRegex(kept, r"^\.shared\.kml\.[0-9]+\.0\.tmp$")
        kept = os.path.join(temporary, kept)
        self.assertFailure(result, QUESTIONS + b"File Write Error!\n",
                           b"orvatrace: cannot replace document '%s': No space left on device; "
                           b"the new document is kept in '%s'" % (document.encode(), kept.encode()))
        self.assertEqual(run(log, self.path("whole.kml"), answers=answers).status, 0)
        self.assertEqual(read(kept), read(self.path("whole.kml")))
        # It waited in a folder that others share.
        self.assertEqual(os.stat(kept).st_mode & 0o777, 0o600)

    def fixed_document(self, tmpfs_options=None):
        """The old document, which may be written, in a folder that takes no
        new file (on a tmpfs of `tmpfs_options`, if any)."""
        folder = self.path("fixed")
        os.mkdir(folder)
        if tmpfs_options:
            mount_tmpfs(self, folder, tmpfs_options)
        document = os.path.join(folder, "trip.kml")
        write(document, OLD_DOCUMENT)
        if os.geteuid() == 0:
            # Root may create files in any folder, but not in an immutable one.
            if subprocess.run(["chattr", "+i", folder], stderr=subprocess.DEVNULL).returncode != 0:
                refused("chattr +i", "the file system keeps no immutable flag")
            self.addCleanup(subprocess.run, ["chattr", "-i", folder])
        else:
            os.chmod(folder, 0o555)
            self.addCleanup(os.chmod, folder, 0o755)
        return document

    def test_a_folder_that_cannot_be_written_gets_the_new_document_copied(self):
        document = self.fixed_document()
        folder = os.path.dirname(document)
        # The new document is copied over the old one from there (under Wine
        # from Wine's own folder for temporary files, which keeps a folder of
        # its own there).
        temporary = self.temporary_folder()
        log = self.log("t.log", fixture("two_paths.log"))
        result = run(log, document, answers=fixture("two_paths.answers"),
                     environment={"TMPDIR": temporary})
        self.assertEqual((result.status, result.errors), (0, b""))
        self.assertEqual(read(document), text(fixture("two_paths.kml")))
        self.assertEqual(os.listdir(folder), ["trip.kml"])
        if not RUNNER:
            self.assertEqual(os.listdir(temporary), [])

    @applies_only(not RUNNER,
                  "mounts a Linux file system; Wine keeps a folder of its own in TMPDIR")
    def test_failures_in_the_temporary_folder_name_it(self):
        # The old document's folder and the document itself are fine: the
        # message names the temporary folder, where the new one failed.
        document = self.fixed_document()
        missing = self.path("missing")
        full = self.path("full")
        os.mkdir(full)
        mount_tmpfs(self, full, "size=64k")
        log = self.path("long.log")
        write_generated_log(log, 2, 3000)
        for temporary, console, errors in (
                (missing, b"File Open Error!",
                 b"cannot create temporary file in '%s': No such file or directory"),
                (full, QUESTIONS + b"File Write Error!\n",
                 b"writing a temporary file in '%s': No space left on device")):
            with self.subTest(temporary=temporary):
                result = run(log, document, answers=fixture("two_paths.answers"),
                             environment={"TMPDIR": temporary})
                self.assertFailure(result, console, b"orvatrace: " + errors % temporary.encode())
                self.assertEqual(read(document), OLD_DOCUMENT)
                self.assertEqual(os.listdir(os.path.dirname(document)), ["trip.kml"])
        self.assertEqual(os.listdir(full), [])

    def large_log(self):
        """A log whose document takes the program some milliseconds to copy
        (some 40 MB), and that document, converted beside it."""
        part = self.path("part.log")
        write_generated_log(part, 1, 20000)
        log = self.log("large.log", read(part) * 60)
        whole = self.path("whole.kml")
        result = run("-q", *DAY_OPTIONS, log, whole)
        self.assertEqual((result.status, result.errors), (0, b""))
        return log, read(whole)

    def interrupt_the_copy(self, log, document, temporary, number):
        """Runs the program, sending it the signal `number` again and again
        from the moment it begins to copy the new document over the old one
        until it ends; returns its exit status and standard error."""
        process = subprocess.Popen([PROGRAM, "-q", *DAY_OPTIONS, log, document],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, env=dict(os.environ, TMPDIR=temporary))
        self.addCleanup(process.kill)
        sent = 0
        while process.poll() is None:
            # The old document is emptied as the copy begins.
            if os.stat(document).st_size != len(OLD_DOCUMENT):
                process.send_signal(number)
                sent += 1
        _, errors = process.communicate(timeout=60)
        self.assertGreater(sent, 0, "the copy was over before it was seen")
        return process.returncode, errors

    @applies_only(not RUNNER, "sends signals")
    def test_signals_during_the_copy_take_effect_once_it_is_over(self):
        # A signal then would leave the old document cut short and remove the
        # new one: it ends the program only once the copy is complete.
        document = self.fixed_document()
        temporary = self.temporary_folder()
        log, whole = self.large_log()
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=number):
                write(document, OLD_DOCUMENT)
                self.assertEqual(self.interrupt_the_copy(log, document, temporary, number),
                                 (-number, b""))
                self.assertTrue(read(document) == whole, "the document is not the new one")
                self.assertEqual(os.listdir(temporary), [])

    @applies_only(not RUNNER, "mounts a Linux file system")
    def test_signals_during_a_failed_copy_let_the_kept_document_be_named(self):
        # Room for part of the new document: the copy fails, and the message
        # that names the complete new document comes before the signal ends
        # the program.
        document = self.fixed_document(tmpfs_options="size=8m")
        temporary = self.temporary_folder()
        log, whole = self.large_log()
        status, errors = self.interrupt_the_copy(log, document, temporary, signal.SIGTERM)
        [kept] = os.listdir(temporary)
        self.assertRegex(kept, r"^\.trip\.kml\.[0-9]+\.0\.tmp$")
        kept = os.path.join(temporary, kept)
        self.assertEqual((status, errors),
                         (-signal.SIGTERM,
                          b"orvatrace: cannot replace document '%s': No space left on device; "
                          b"the new document is kept in '%s'\n" %
                          (document.encode(), kept.encode())))
        self.assertTrue(read(kept) == whole, "the kept document is not the new one")


def write_generated_log(path, paths, points_per_path):
    """A log of several paths whose coordinates have seven decimals and vary
    in form; returns the (latitude, longitude, altitude) texts of each path."""
    tracks = []
    with open(path, "wb") as f:
        for p in range(paths):
            f.write(b"2026-07-%02d 08:%02d:00 Start %d\r\n" % (p + 1, p, p))
            track = []
            for i in range(points_per_path):
                n = p * points_per_path + i
                latitude = b"%.7f" % (-60 + (n * 7919 % 1200000) / 1e4)
                longitude = b"%.7f" % (-170 + (n * 104729 % 3400000) / 1e4)
                altitude = b"%d" % ((n * 37 % 900000) - 1000)
                f.write(b"2026-07-%02d %06d %s %s %s\r\n" % (p + 1, i, latitude, longitude, altitude))
                track.append((latitude, longitude, altitude))
            tracks.append(track)
    return tracks


def document_coordinates(document):
    """The coordinate lines of each path of a document, as text."""
    paths = []
    for line in read(document).split(b"\n"):
        line = line.rstrip(b"\r")
        if line.strip() == b"<coordinates>":
            paths.append([])
        elif paths and line.startswith(b"    ") and b"," in line:
            paths[-1].append(line.strip())
    return paths


def log_coordinate_texts(tracks):
    """The longitude and latitude of each point of each track, as the
    document should hold them: "longitude,latitude,"."""
    return [[lon + b"," + lat + b"," for lat, lon, _ in track] for track in tracks]


def written_coordinate_texts(document):
    """The longitude and latitude text of each point of each path of a
    document, up to the altitude."""
    return [[line[:line.rindex(b",") + 1] for line in path]
            for path in document_coordinates(document)]


class LongLogTest(EndToEndTest):
    """A log of several pieces, which several threads convert at once."""

    def test_every_path_and_point_in_order(self):
        log, document = self.path("long.log"), self.path("long.kml")
        tracks = write_generated_log(log, 12, 6000)
        self.assertGreater(os.path.getsize(log), 3 << 20)
        result = run(log, document, answers=b"Long\n\nff0000ff\n3\n\n")
        self.assertEqual(result.status, 0)
        self.assertEqual(written_coordinate_texts(document), log_coordinate_texts(tracks))
        numbers = re.findall(rb"<description>Path (\d+)</description>", read(document))
        self.assertEqual(numbers, [b"%d" % n for n in range(1, 13)])
        self.assertTrue(read(document).endswith(b"</kml>"))


class KmzTest(EndToEndTest):
    """A document whose name ends in .kmz, or asked for by --kmz, is a ZIP
    archive whose one entry, doc.kml, is the KML document byte for byte."""

    def test_fixtures_zipped_are_their_documents(self):
        for name in ("two_paths", "empty", "faulty"):
            for document_name in ("t.kmz", "T.KMZ", "t.Kmz"):
                with self.subTest(name=name, document=document_name):
                    log = self.log(name + ".log", fixture(name + ".log"))
                    kmz = self.path(document_name)
                    result = run(log, kmz, answers=fixture(name + ".answers"))
                    self.assertEqual(result.status, 0)
                    self.assertEqual(kmz_document(kmz), text(fixture(name + ".kml")))
                    self.assertEqual(result.console, text(BANNER) + QUESTIONS)
                    warnings = fixture(name + ".console").replace(b"LOG", log.encode())
                    self.assertEqual(result.errors, text(warnings))
                    os.remove(kmz)

    def test_kml_and_kmz_options_choose_whatever_the_name(self):
        log = self.log("t.log", fixture("two_paths.log"))
        cases = [(["--kmz"], "t.kml", True), (["--kml"], "t.kmz", False),
                 (["--kmz", "--kml"], "t.kmz", False), (["--kml", "--kmz"], "t.kml", True),
                 ([], "t.kmz.kml", False), ([], "t.kmzip", False), ([], "kmz", False)]
        for options, name, zipped in cases:
            with self.subTest(options=options, name=name):
                document = self.path(name)
                result = run(*options, log, document, answers=fixture("two_paths.answers"))
                self.assertEqual(result.status, 0)
                self.assertEqual(zipfile.is_zipfile(document), zipped)
                self.assertEqual(kmz_document(document) if zipped else read(document),
                                 text(fixture("two_paths.kml")))
                os.remove(document)

    def test_many_pieces_on_several_threads_make_the_kml_document(self):
        log = self.path("long.log")
        write_generated_log(log, 12, 6000)
        self.assertGreater(os.path.getsize(log), 3 << 20)
        answers = b"Long\n\nff0000ff\n3\n\n"
        for document in ("long.kml", "long.kmz"):
            self.assertEqual(run(log, self.path(document), answers=answers).status, 0)
        self.assertEqual(kmz_document(self.path("long.kmz")), read(self.path("long.kml")))

    # The answers for the generated logs below, typed and as options.
    GENERATED_ANSWERS = b"Generated\n\nff0000ff\n3\n\n"
    GENERATED_OPTIONS = ["-n", "Generated", "-d", "", "-c", "ff0000ff", "-w", "3", "-p", ""]

    def generated_log(self):
        """A generated log and its KML document, converted from it."""
        log = self.path("g.log")
        write_generated_log(log, 6, 700)
        self.assertEqual(run(log, self.path("g.kml"), answers=self.GENERATED_ANSWERS).status, 0)
        return log, read(self.path("g.kml"))

    def assertStreamHolds(self, archive, document):
        """bsdtar, reading the bytes of `archive` from a pipe front to back
        and taking the sizes from the data descriptor, extracts `document`."""
        extracted = subprocess.run([require_tool("bsdtar"), "-xOf", "-"], input=archive,
                                   capture_output=True)
        self.assertEqual((extracted.returncode, extracted.stderr), (0, b""))
        self.assertEqual(extracted.stdout, document)

    def test_other_programs_read_it(self):
        log, _ = self.generated_log()
        kmz = self.path("g.kmz")
        self.assertEqual(run(log, kmz, answers=self.GENERATED_ANSWERS).status, 0)
        document = kmz_document(kmz)
        for tool, arguments, expected in (
                ("unzip", ["-t", kmz], b"No errors detected"),
                ("7z", ["t", kmz], b"Everything is Ok"),
                ("ogrinfo", ["-ro", "-al", "-so", kmz], b"Feature Count: 6"),
                ("ogrinfo", ["-ro", "-al", "-so", "/vsizip/%s/doc.kml" % kmz],
                 b"Feature Count: 6")):
            with self.subTest(tool=tool, arguments=arguments):
                checked = subprocess.run([require_tool(tool), *arguments], stdout=subprocess.PIPE,
                                         stderr=subprocess.STDOUT)
                self.assertEqual(checked.returncode, 0, checked.stdout)
                self.assertIn(expected, checked.stdout)
        with self.subTest(tool="bsdtar", source="file"):
            extracted = subprocess.run([require_tool("bsdtar"), "-xOf", kmz], capture_output=True)
            self.assertEqual((extracted.returncode, extracted.stderr), (0, b""))
            self.assertEqual(extracted.stdout, document)
        with self.subTest(tool="bsdtar", source="pipe"):
            self.assertStreamHolds(read(kmz), document)
        # The log's size proves the entry below 4 GiB, so it is written as
        # every reader reads it, also one of the stream that takes the
        # descriptor's width from the entry's size, as Android apps'
        # ZipInputStream does.
        self.assertEqual(local_header_form(read(kmz)), (20, []))
        for tool, command in (("java", [require_tool("java"), ZIP_STREAM_READER]),
                              ("funzip", [require_tool("funzip")])):
            with self.subTest(tool=tool):
                extracted = subprocess.run(command, input=read(kmz), capture_output=True)
                self.assertEqual(extracted.returncode, 0, extracted.stderr)
                self.assertEqual(extracted.stdout, document)

    def test_log_on_standard_input_makes_an_entry_of_any_size(self):
        # Standard input proves no size, from a file or a pipe: the entry is
        # ZIP64 from its local header on, and bsdtar reads it whole through
        # a pipe, its sizes from the descriptor as wide as the header says.
        log, document = self.generated_log()
        for source in ("file", "pipe"):
            with self.subTest(source=source), open(log, "rb") as f:
                cat = subprocess.Popen(["cat"], stdin=f, stdout=subprocess.PIPE) \
                    if source == "pipe" else None
                kmz = self.path(source + ".kmz")
                result = run("-q", *self.GENERATED_OPTIONS, "-", kmz,
                             stdin=cat.stdout if cat else f)
                if cat:
                    cat.stdout.close()
                    cat.wait()
                self.assertEqual((result.status, result.errors), (0, b""))
                archive = read(kmz)
                self.assertEqual(local_header_form(archive), (45, [1]))
                self.assertStreamHolds(archive, document)

    def test_standard_output_read_straight_from_the_pipe(self):
        # A KMZ written through a pipe, read from it as it comes.
        log, document = self.generated_log()
        with open(self.path("extracted.kml"), "wb") as extracted:
            bsdtar = subprocess.Popen([require_tool("bsdtar"), "-xOf", "-"],
                                      stdin=subprocess.PIPE, stdout=extracted,
                                      stderr=subprocess.PIPE)
        result = run("-q", "--kmz", *self.GENERATED_OPTIONS, log, "-", stdout=bsdtar.stdin)
        bsdtar.stdin.close()
        errors = bsdtar.stderr.read()
        bsdtar.stderr.close()
        bsdtar.wait(timeout=120)
        self.assertEqual((result.status, bsdtar.returncode, errors), (0, 0, b""))
        self.assertEqual(read(self.path("extracted.kml")), document)

    @applies_only(ON_LINUX, "needs /dev/full")
    def test_full_disk(self):
        log = self.log("t.log", fixture("two_paths.log"))
        result = run("--kmz", log, "/dev/full", answers=fixture("two_paths.answers"))
        self.assertFailure(result, QUESTIONS + b"File Write Error!\n",
                           b"orvatrace: writing document '/dev/full': No space left on device")


class RealReaderTest(EndToEndTest):
    """Programs that no one here wrote read every path and point back."""

    PATHS, POINTS = 6, 700

    def setUp(self):
        super().setUp()
        self.tracks = write_generated_log(self.path("g.log"), self.PATHS, self.POINTS)
        self.document = self.path("g.kml")
        result = run(self.path("g.log"), self.document, answers=b"Generated\n\nff0000ff\n3\n\n")
        self.assertEqual(result.status, 0)

    def expected_points(self):
        return [[(float(lon), float(lat), int(alt) // 100 if int(alt) >= 0 else -(-int(alt) // 100))
                 for lat, lon, alt in track] for track in self.tracks]

    def test_coordinate_text_is_the_log_text(self):
        self.assertEqual(written_coordinate_texts(self.document), log_coordinate_texts(self.tracks))

    def test_gdal_reads_one_line_per_path_and_every_point(self):
        ogr2ogr = require_tool("ogr2ogr")
        csv_file = self.path("g.csv")
        subprocess.run([ogr2ogr, "-f", "CSV", csv_file, self.document, "-lco", "GEOMETRY=AS_WKT"],
                       check=True, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        import csv
        with open(csv_file, newline="") as f:
            rows = list(csv.DictReader(f))
        self.assertEqual([row["Name"] for row in rows],
                         ["LOG: 2026-07-%02d 08:%02d:00" % (p + 1, p) for p in range(self.PATHS)])
        for row, expected in zip(rows, self.expected_points()):
            wkt = row["WKT"]
            self.assertTrue(wkt.startswith("LINESTRING Z ("), wkt[:40])
            points = [tuple(float(v) for v in point.split())
                      for point in wkt[len("LINESTRING Z ("):-1].split(",")]
            self.assertEqual(len(points), len(expected))
            for got, want in zip(points, expected):
                self.assertAlmostEqual(got[0], want[0], places=7)
                self.assertAlmostEqual(got[1], want[1], places=7)
                self.assertEqual(got[2], want[2])

    def test_gpsbabel_reads_every_point(self):
        gpsbabel = require_tool("gpsbabel")
        gpx = self.path("g.gpx")
        subprocess.run([gpsbabel, "-i", "kml", "-f", self.document, "-o", "gpx", "-F", gpx],
                       check=True, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        import xml.etree.ElementTree as ElementTree
        root = ElementTree.parse(gpx).getroot()
        points = [(float(e.get("lon")), float(e.get("lat")))
                  for e in root.iter() if e.tag.endswith("}trkpt") or e.tag.endswith("}rtept")]
        expected = [(lon, lat) for track in self.expected_points() for lon, lat, _ in track]
        self.assertEqual(len(points), len(expected))
        for got, want in zip(points, expected):
            self.assertAlmostEqual(got[0], want[0], places=6)
            self.assertAlmostEqual(got[1], want[1], places=6)


def write_timed_log(path, paths, points_per_path):
    """A log of paths whose points are a second apart from 23:59:00 of the
    last day of a month on; the last path's labels carry a zone of +03:00
    and a fraction. Returns each path's points as (longitude, latitude,
    altitude in hundredths, the time as the document writes it)."""
    import datetime
    tracks = []
    with open(path, "wb") as f:
        for p in range(paths):
            zone = p == paths - 1
            start = datetime.datetime(2024, 2 if p % 2 else 12, 29 if p % 2 else 31, 23, 59, 0)
            f.write(b"%s %s Start 0\n" % (start.strftime("%Y-%m-%d").encode(), b"23:59:00"))
            track = []
            for i in range(points_per_path):
                moment = start + datetime.timedelta(seconds=i)
                latitude = b"%.7f" % (50 + i / 1e4)
                longitude = b"%.7f" % (10 + p + i / 1e4)
                altitude = (i * 37) % 5000 - 800
                labels = moment.strftime("%d.%m.%Y %H%M%S").encode()
                utc = moment
                fraction = b""
                if zone:
                    fraction = b".%d" % (i % 10)
                    labels += fraction + b"+03:00"
                    utc = moment - datetime.timedelta(hours=3)
                f.write(b"%s %s %s %d\n" % (labels, latitude, longitude, altitude))
                when = utc.strftime("%Y-%m-%dT%H:%M:%S").encode() + fraction + b"Z"
                track.append((longitude, latitude, altitude, when))
            tracks.append(track)
    return tracks


def parse_time(text):
    """A time as GDAL, GPSBabel or the document write it, as a datetime in UTC."""
    import datetime
    text = text.replace("/", "-").replace(" ", "T").replace("Z", "+00:00")
    if text.endswith("+00"):
        text += ":00"
    return datetime.datetime.fromisoformat(text)


def exact_altitude(hundredths):
    """An altitude in hundredths as the timed document writes it, in metres."""
    text = "%.2f" % (hundredths / 100)
    return text.rstrip("0").rstrip(".").encode()


KML = "{http://www.opengis.net/kml/2.2}"
GX = "{http://www.google.com/kml/ext/2.2}"


class TimeTest(EndToEndTest):
    """--time and its companions, read back element by element and by
    programs that no one here wrote."""

    PATHS, POINTS = 3, 400

    def convert(self, *options, log=None):
        log = log or self.path("t.log")
        if not os.path.exists(log):
            self.tracks = write_timed_log(log, self.PATHS, self.POINTS)
        document = self.path("t.kml")
        result = run("-q", "-n", "Day", "-d", "", "-c", "ff0000ff", "-w", "4", "-p", "7f00ff00",
                     *options, log, document)
        self.assertEqual((result.status, result.console), (0, b""), result.errors)
        assert_well_formed(document)
        return result, document

    def placemarks(self, document):
        import xml.etree.ElementTree as ElementTree
        root = ElementTree.parse(document).getroot()
        self.assertEqual(root.tag, KML + "kml")
        return root.findall(KML + "Document/" + KML + "Placemark")

    # OGC's schema of KML 2.2 as Debian's python3-mapproxy installs it, with
    # the Atom and xAL schemas it imports beside it.
    OGC_SCHEMA = "/usr/share/python3-mapproxy/test/schemas/kml/2.2.0/ogckml22.xsd"
    # The project's schema of the gx: elements that the program writes.
    GX_SCHEMA = os.path.join(HERE, "schemas", "kml22gx.xsd")

    def kml_schema(self):
        """A schema of both namespaces of a timed document: it imports the OGC
        schema and the project's gx: schema by their file URLs, so that
        xmllint needs no network and the gx: schema names no place of the
        OGC one."""
        if not os.path.isfile(self.OGC_SCHEMA):
            unavailable("ogckml22.xsd is missing: apt-get install python3-mapproxy")
        import pathlib
        schema = self.path("kml.xsd")
        write(schema, (
            '<?xml version="1.0" encoding="UTF-8"?>\n'
            '<schema xmlns="http://www.w3.org/2001/XMLSchema">\n'
            ' <import namespace="http://www.opengis.net/kml/2.2" schemaLocation="%s"/>\n'
            ' <import namespace="http://www.google.com/kml/ext/2.2" schemaLocation="%s"/>\n'
            '</schema>\n' % (pathlib.Path(self.OGC_SCHEMA).as_uri(),
                             pathlib.Path(self.GX_SCHEMA).as_uri())).encode())
        return schema

    def schema_check(self, schema, document):
        """xmllint's status and messages for `document` against `schema`:
        0 when it is valid, 3 when it is well-formed but not valid."""
        checked = subprocess.run(
            [require_tool("xmllint"), "--noout", "--nonet", "--huge", "--schema", schema,
             document], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        return checked.returncode, checked.stdout.decode(errors="replace")

    def assertValid(self, schema, document):
        status, messages = self.schema_check(schema, document)
        self.assertEqual(status, 0, messages)

    def test_valid_against_the_kml_schemas(self):
        """Every timed form, KML and KMZ, against OGC's schema of KML 2.2 with
        the project's schema of the gx: elements; and the default document,
        whose namespace is Google's name of KML 2.2 from before OGC took it
        over, against the OGC schema once its root is in OGC's namespace: the
        elements it writes are the same in both."""
        schema = self.kml_schema()
        log = self.path("t.log")
        write_timed_log(log, self.PATHS, self.POINTS)
        # A point without a time, one with a zone and a path without times.
        with open(log, "ab") as out:
            out.write(b"bad label 60.1 24.9 1 2026-06-14 07:02:21.25+03:00 60.2 25.0 -5\n"
                      b"a b Start 0 a b 60.3 25.1 100\n")
        for options in (["--time"], ["--time=span"], ["--time", "--altitude-mode=absolute"],
                        ["--time", "--altitude-mode=clampToGround"],
                        ["--time=span", "--altitude-mode=relativeToGround"]):
            with self.subTest(options=options):
                _, document = self.convert(*options, log=log)
                self.assertIn(b'<kml xmlns="http://www.opengis.net/kml/2.2" '
                              b'xmlns:gx="http://www.google.com/kml/ext/2.2">', read(document))
                self.assertValid(schema, document)
        for options in (["--time"], ["--time=span", "--altitude-mode=absolute"]):
            with self.subTest(options=options + ["--kmz"]):
                kmz = self.path("t.kmz")
                result = run("-q", "-n", "Day", "-d", "", "-c", "ff0000ff", "-w", "4", "-p",
                             "7f00ff00", *options, log, kmz)
                self.assertEqual(result.status, 0, result.errors)
                document = self.path("doc.kml")
                write(document, kmz_document(kmz))
                self.assertValid(schema, document)
        for options in ([], ["--altitude-mode=relativeToGround"]):
            with self.subTest(options=options or ["default"]):
                _, document = self.convert(*options, log=log)
                old = b'<kml xmlns="http://earth.google.com/kml/2.2">'
                self.assertIn(old, read(document))
                write(document, read(document).replace(
                    old, b'<kml xmlns="http://www.opengis.net/kml/2.2">', 1))
                self.assertValid(schema, document)

    def test_the_kml_schemas_reject_what_kml_does_not_allow(self):
        """Faults that the timed document could come to have, each made in the
        program's own document: the schemas must reject every one, and must
        accept the gx:MultiTrack that the program is to write."""
        schema = self.kml_schema()
        _, document = self.convert("--time", "--altitude-mode=absolute")
        original = read(document).decode()
        self.assertValid(schema, document)
        when = re.compile(r"\s*<when>[^<]*</when>")
        track = re.compile(r"<gx:Track>.*?</gx:Track>", re.S)

        def move_first(pattern, after):
            """The first match of `pattern` moved to just after the first `after`."""
            moved = re.search(pattern, original, re.S).group(0)
            rest = original.replace(moved, "", 1)
            return rest.replace(after, after + moved, 1)

        def first_track(change):
            """The first gx:Track as `change` makes it."""
            return track.sub(lambda m: change(m.group(0)), original, count=1)

        rejected = [
            ("a TimeSpan after the geometry", "TimeSpan",
             move_first(r"\s*<TimeSpan>.*?</TimeSpan>", "</gx:Track>")),
            ("a gx:Track in the Document, not in a Placemark", "Track",
             original.replace("<Placemark>", "<gx:Track/><Placemark>", 1)),
            ("a gx:Track in a gx:Track", "Track",
             original.replace("<gx:Track>", "<gx:Track><gx:Track/>", 1)),
            ("a TimeSpan in a gx:Track", "TimeSpan",
             first_track(lambda t: t.replace(
                 "<when>", "<TimeSpan><begin>2024-01-01</begin></TimeSpan><when>", 1))),
            ("an altitudeMode of gx:altitudeMode's values", "altitudeMode",
             original.replace("<altitudeMode>absolute<", "<altitudeMode>clampToSeaFloor<", 1)),
            ("an altitudeMode after the whens", "altitudeMode",
             move_first(r"\s*<altitudeMode>[^<]*</altitudeMode>", "</when>")),
            ("an extrude after the altitudeMode", "extrude",
             move_first(r"\s*<extrude>[^<]*</extrude>", "</altitudeMode>")),
            ("a when with a space for its T", "when",
             re.sub(r"(<when>\d{4}-\d\d-\d\d)T", r"\1 ", original, count=1)),
            ("a when in the 13th month", "when",
             re.sub(r"<when>\d{4}-\d\d", "<when>2024-13", original, count=1)),
            ("a begin at hour 25", "begin",
             re.sub(r"<begin>(\d{4}-\d\d-\d\d)T\d\d", r"<begin>\1T25", original, count=1)),
            ("a when after the gx:coords", "when",
             first_track(lambda t: when.sub("", t, count=1).replace(
                 "</gx:Track>", when.search(t).group(0) + "</gx:Track>"))),
            ("a gx:coord with commas", "coord",
             re.sub(r"<gx:coord>(\S+) (\S+) ", r"<gx:coord>\1,\2,", original, count=1)),
            ("a gx:coord without its altitude", "coord",
             re.sub(r"<gx:coord>(\S+ \S+) \S+<", r"<gx:coord>\1<", original, count=1)),
            ("a coord in the OGC namespace", "coord",
             re.sub(r"<gx:coord>([^<]*)</gx:coord>", r"<coord>\1</coord>", original, count=1)),
            ("a misspelt gx:coord", "coords",
             re.sub(r"<gx:coord>([^<]*)</gx:coord>", r"<gx:coords>\1</gx:coords>", original,
                    count=1)),
            ("a gx:interpolate that is no boolean", "interpolate",
             first_track(lambda t: "<gx:MultiTrack><gx:interpolate>yes</gx:interpolate>%s"
                         "</gx:MultiTrack>" % t)),
            ("a gx:interpolate after the tracks", "interpolate",
             first_track(lambda t: "<gx:MultiTrack>%s<gx:interpolate>1</gx:interpolate>"
                         "</gx:MultiTrack>" % t)),
        ]
        accepted = [
            ("a gx:MultiTrack of one track, joined", first_track(
                lambda t: "<gx:MultiTrack><altitudeMode>absolute</altitudeMode>"
                          "<gx:interpolate>1</gx:interpolate>%s</gx:MultiTrack>" % t)),
            ("a gx:MultiTrack of two tracks", first_track(
                lambda t: "<gx:MultiTrack>%s%s</gx:MultiTrack>" % (t, t))),
        ]
        mutated = self.path("mutated.kml")
        for name, element, text_of in rejected:
            with self.subTest(name):
                self.assertNotEqual(text_of, original, "the fault was not made")
                write(mutated, text_of.encode())
                status, messages = self.schema_check(schema, mutated)
                # 3: well-formed, but not valid; the first error is the fault's.
                self.assertEqual(status, 3, messages)
                self.assertRegex(messages.splitlines()[0],
                                 r"Schemas validity error : Element '\{[^}]*\}%s'" % element)
        for name, text_of in accepted:
            with self.subTest(name):
                self.assertNotEqual(text_of, original)
                write(mutated, text_of.encode())
                self.assertValid(schema, mutated)

    def test_togeojson_and_openlayers_read_every_time(self):
        """The two readers of web maps, run by Node.js from tests/readers
        (`npm ci --prefix tests/readers`, which .ci/run does)."""
        readers = os.path.join(os.path.dirname(os.path.abspath(__file__)), "readers")
        if not os.path.isdir(os.path.join(readers, "node_modules")):
            unavailable("tests/readers/node_modules is missing: make readers installs it")
        _, document = self.convert("--time")
        completed = subprocess.run([require_tool("node"), os.path.join(readers, "read_paths.mjs"),
                                    document], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   timeout=120)
        self.assertEqual(completed.returncode, 0, completed.stderr.decode())
        import datetime
        import json
        read = [json.loads(line) for line in completed.stdout.splitlines()]
        for reader in ("togeojson", "openlayers"):
            paths = [path for path in read if path["reader"] == reader]
            self.assertEqual(len(paths), len(self.tracks), reader)
            for path, track in zip(paths, self.tracks):
                whens = [when.decode() for (_, _, _, when) in track]
                if reader == "togeojson":
                    self.assertEqual(path["times"], whens)
                    self.assertEqual(path["span"], {"begin": whens[0], "end": whens[-1]})
                else:
                    # M, the epoch milliseconds of each when.
                    self.assertEqual(path["layout"], "XYZM")
                    self.assertEqual(path["times"], [
                        round(datetime.datetime.fromisoformat(when.replace("Z", "+00:00"))
                              .timestamp() * 1000) for when in whens])

    def test_a_track_of_every_point_element_by_element(self):
        result, document = self.convert("--time", "--altitude-mode=absolute")
        # Only the last path has zones of its own.
        self.assertEqual(result.errors, text(
            b"Warning: %s: times without a zone taken as UTC; --utc-offset=+hh:mm gives their "
            b"offset\n" % self.path("t.log").encode()))
        self.assertIn(b'<kml xmlns="http://www.opengis.net/kml/2.2" '
                      b'xmlns:gx="http://www.google.com/kml/ext/2.2">', read(document))
        placemarks = self.placemarks(document)
        self.assertEqual(len(placemarks), self.PATHS)
        for placemark, track in zip(placemarks, self.tracks):
            # The order the schema asks for.
            self.assertEqual([child.tag for child in placemark],
                             [KML + "name", KML + "description", KML + "TimeSpan",
                              KML + "styleUrl", GX + "Track"])
            span = placemark.find(KML + "TimeSpan")
            self.assertEqual([child.tag for child in span], [KML + "begin", KML + "end"])
            self.assertEqual(span.find(KML + "begin").text.encode(), track[0][3])
            self.assertEqual(span.find(KML + "end").text.encode(), track[-1][3])
            gx_track = placemark.find(GX + "Track")
            tags = [child.tag for child in gx_track]
            self.assertEqual(tags, [KML + "extrude", KML + "tessellate", KML + "altitudeMode"]
                             + [KML + "when"] * len(track) + [GX + "coord"] * len(track))
            self.assertEqual(gx_track.find(KML + "altitudeMode").text, "absolute")
            whens = [e.text.encode() for e in gx_track.findall(KML + "when")]
            self.assertEqual(whens, [point[3] for point in track])
            coords = [e.text.encode() for e in gx_track.findall(GX + "coord")]
            self.assertEqual(coords, [b"%s %s %s" % (lon, lat, exact_altitude(alt))
                                      for lon, lat, alt, _ in track])

    def test_across_midnight_month_and_year_ends_and_leap_days(self):
        _, document = self.convert("--time")
        whens = [[e.text for e in p.iter(KML + "when")] for p in self.placemarks(document)]
        self.assertEqual(whens[0][60], "2025-01-01T00:00:00Z")
        self.assertEqual(whens[1][60], "2024-03-01T00:00:00Z")
        self.assertEqual(whens[1][59], "2024-02-29T23:59:59Z")
        # 23:59:00 at +03:00 on the last day of 2024.
        self.assertEqual(whens[2][0], "2024-12-31T20:59:00.0Z")

    def test_an_offset_for_labels_without_a_zone(self):
        result, document = self.convert("--time", "--utc-offset=-02:30")
        self.assertEqual(result.errors, b"")
        whens = [[e.text for e in p.iter(KML + "when")] for p in self.placemarks(document)]
        self.assertEqual(whens[0][0], "2025-01-01T02:29:00Z")
        self.assertEqual(whens[2][0], "2024-12-31T20:59:00.0Z")  # its own zone wins

    def test_a_format_of_the_labels(self):
        log = self.log("f.log", b"x y Start 0\n06/14/2026 07:02:21 60.1 24.9 1450\n"
                                b"06/14/2026 07:02:22 60.2 24.8 1460\n")
        result, document = self.convert("--time", "--time-format=%m/%d/%Y %H:%M:%S",
                                        "--utc-offset=+03:00", log=log)
        self.assertEqual(result.errors, b"")
        self.assertEqual([e.text for e in self.placemarks(document)[0].iter(KML + "when")],
                         ["2026-06-14T04:02:21Z", "2026-06-14T04:02:22Z"])

    def test_faults_of_the_times_are_warned_of_and_the_counts_stay_equal(self):
        log = self.log("f.log", b"2026-06-14 07:00:00 Start 0\n"
                                b"2026-06-14 07:00:05Z 60.1 24.9 100\n"
                                b"2026-02-30 07:00:06Z 60.2 24.8 100\n"
                                b"2026-06-14 07:00:04Z 60.3 24.7 100\n"
                                b"2026-06-14 07:00:04Z 60.4 24.6 100\n"
                                b"a b Start 0\n"
                                b"a b 60.5 24.5 100\n")
        result, document = self.convert("--time", log=log)
        name = log.encode()
        # Line 5 goes back from line 2 as line 4 does. The path without any
        # valid time has one warning, not one a point.
        self.assertEqual(result.errors, text(
            b"Warning: %s:3: labels hold no valid date and time, point left out of the track\n"
            b"Warning: %s:4: time earlier than one before it in its path, point kept\n"
            b"Warning: %s:5: time earlier than one before it in its path, point kept\n"
            b"Warning: %s:6: no point of the path has a valid time, path written without times\n"
            % (name, name, name, name)))
        first, second = self.placemarks(document)
        track = first.find(GX + "Track")
        self.assertEqual(len(track.findall(KML + "when")), 3)
        self.assertEqual(len(track.findall(GX + "coord")), 3)
        self.assertIsNone(second.find(KML + "TimeSpan"))
        self.assertEqual(second.find(KML + "LineString/" + KML + "coordinates").text.split(),
                         ["24.5,60.5,1"])

    def test_a_span_runs_from_the_first_time_to_the_latest(self):
        log = self.log("b.log", b"2026-06-14 07:00:00 Start 0\n"
                                b"2026-06-14 07:00:05Z 60.1 24.9 100\n"
                                b"2026-06-14 07:00:01Z 60.2 24.8 100\n"
                                b"2026-06-14 07:00:03Z 60.3 24.7 100\n")
        name = log.encode()
        for form in ("--time", "--time=span"):
            with self.subTest(form):
                result, document = self.convert(form, log=log)
                self.assertEqual(result.errors, text(
                    b"Warning: %s:3: time earlier than one before it in its path, "
                    b"point kept\n"
                    b"Warning: %s:4: time earlier than one before it in its path, "
                    b"point kept\n" % (name, name)))
                placemark, = self.placemarks(document)
                span = placemark.find(KML + "TimeSpan")
                self.assertEqual([span.find(KML + "begin").text, span.find(KML + "end").text],
                                 ["2026-06-14T07:00:05Z", "2026-06-14T07:00:05Z"])
                if form == "--time":
                    # Each point keeps its own time in the track.
                    self.assertEqual([e.text for e in placemark.iter(KML + "when")],
                                     ["2026-06-14T07:00:05Z", "2026-06-14T07:00:01Z",
                                      "2026-06-14T07:00:03Z"])

    def test_warnings_of_points_without_time_say_what_becomes_of_them(self):
        log = self.log("w.log", b"a b Start 0\n"
                                b"a b 60.1 24.9 100\n"
                                b"2026-06-14 07:00:05Z 60.2 24.8 100\n"
                                b"a b 60.3 24.7 100\n"
                                b"a b Start 0\n"
                                b"a b 60.4 24.6 100\n")
        name = log.encode()
        for form, fate in (("--time", b"point left out of the track"),
                           ("--time=span", b"point kept in the line, its time not used")):
            with self.subTest(form):
                result, _ = self.convert(form, log=log)
                self.assertEqual(result.errors, text(
                    b"Warning: %s:2: labels hold no valid date and time, %s\n"
                    b"Warning: %s:4: labels hold no valid date and time, %s\n"
                    b"Warning: %s:5: no point of the path has a valid time, "
                    b"path written without times\n" % (name, fate, name, fate, name)))

    def test_span_keeps_the_line(self):
        _, document = self.convert("--time=span")
        for placemark, track in zip(self.placemarks(document), self.tracks):
            self.assertEqual([child.tag for child in placemark],
                             [KML + "name", KML + "description", KML + "TimeSpan",
                              KML + "styleUrl", KML + "LineString"])
            self.assertEqual(placemark.find(KML + "TimeSpan/" + KML + "end").text.encode(),
                             track[-1][3])
            self.assertEqual(len(placemark.find(KML + "LineString/" + KML + "coordinates")
                                 .text.split()), len(track))

    def test_altitude_mode_alone(self):
        _, document = self.convert("--altitude-mode=relativeToGround")
        content = read(document)
        self.assertIn(b'<kml xmlns="http://earth.google.com/kml/2.2">', content)
        self.assertIn(text(b"   <tessellate>1</tessellate>\n"
                           b"   <altitudeMode>relativeToGround</altitudeMode>\n"), content)
        lon, lat, alt, _ = self.tracks[0][3]
        self.assertIn(b"    %s,%s,%s" % (lon, lat, exact_altitude(alt)), content)

    def test_gdal_reads_the_time_span_and_every_point(self):
        ogr2ogr = require_tool("ogr2ogr")
        for form in ("--time", "--time=span"):
            with self.subTest(form):
                _, document = self.convert(form)
                csv_file = self.path("t%s.csv" % form[-4:])
                subprocess.run([ogr2ogr, "-f", "CSV", csv_file, document, "-lco",
                                "GEOMETRY=AS_WKT"],
                               check=True, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                import csv
                with open(csv_file, newline="") as f:
                    rows = list(csv.DictReader(f))
                self.assertEqual(len(rows), self.PATHS)
                for row, track in zip(rows, self.tracks):
                    self.assertEqual(parse_time(row["begin"]), parse_time(track[0][3].decode()))
                    self.assertEqual(parse_time(row["end"]), parse_time(track[-1][3].decode()))
                    self.assertTrue(row["WKT"].startswith("LINESTRING Z ("), row["WKT"][:40])
                    points = row["WKT"][len("LINESTRING Z ("):-1].split(",")
                    self.assertEqual(len(points), len(track))
                    for got, (lon, lat, alt, _) in zip(points, track):
                        values = [float(v) for v in got.split()]
                        self.assertAlmostEqual(values[0], float(lon), places=7)
                        self.assertAlmostEqual(values[1], float(lat), places=7)
                        self.assertAlmostEqual(values[2], alt / 100, places=7)

    def test_readers_without_the_times_of_a_span(self):
        # What the README warns of: GDAL's KML driver reads the line of a
        # span but no time; GPSBabel spreads times of its own over the span.
        ogrinfo = require_tool("ogrinfo")
        gpsbabel = require_tool("gpsbabel")
        log = self.log("u.log", b"2026-06-14 07:02:21Z Start 0\n"
                                b"2026-06-14 07:02:21Z 60.1 24.9 100\n"
                                b"2026-06-14 07:02:30Z 60.2 24.8 100\n"
                                b"2026-06-14 07:05:00Z 60.3 24.7 100\n"
                                b"2026-06-14 07:05:03Z 60.4 24.6 100\n")
        _, document = self.convert("--time=span", log=log)
        listing = subprocess.run([ogrinfo, "-ro", "-al", document], check=True,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                 env=dict(os.environ, GDAL_SKIP="LIBKML")).stdout
        self.assertEqual(listing.count(b"LINESTRING Z ("), 1)
        self.assertNotIn(b"begin", listing)
        gpx = subprocess.run([gpsbabel, "-i", "kml", "-f", document, "-o", "gpx", "-F", "-"],
                             check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE).stdout
        import xml.etree.ElementTree as ElementTree
        points = [e for e in ElementTree.fromstring(gpx).iter() if e.tag.endswith("}trkpt")]
        times = [parse_time(e.text) for point in points for e in point
                 if e.tag.endswith("}time")]
        self.assertEqual(len(times), 4)
        self.assertEqual(times[0], parse_time("2026-06-14T07:02:21Z"))
        # 162 s spread evenly over the three steps, not the points' 9, 150 and 3.
        steps = [(later - earlier).total_seconds() for earlier, later in zip(times, times[1:])]
        for step in steps:
            self.assertAlmostEqual(step, 54, delta=0.01)

    def test_gpsbabel_reads_a_time_on_every_point(self):
        gpsbabel = require_tool("gpsbabel")
        _, document = self.convert("--time")
        for filters in ([], ["-x", "track,pack"]):
            with self.subTest(filters=filters):
                gpx = subprocess.run([gpsbabel, "-i", "kml", "-f", document, *filters,
                                      "-o", "gpx", "-F", "-"],
                                     check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                self.assertEqual(gpx.stderr, b"")
                import xml.etree.ElementTree as ElementTree
                root = ElementTree.fromstring(gpx.stdout)
                points = [e for e in root.iter() if e.tag.endswith("}trkpt")]
                expected = [point for track in self.tracks for point in track]
                self.assertEqual(len(points), len(expected))
                times = [[e.text for e in point if e.tag.endswith("}time")] for point in points]
                self.assertTrue(all(len(t) == 1 for t in times))
                if filters:
                    continue  # the filters put the tracks in the order of their times
                for point, time_, (lon, _, _, when) in zip(points, times, expected):
                    self.assertAlmostEqual(float(point.get("lon")), float(lon), places=6)
                    self.assertEqual(parse_time(time_[0]), parse_time(when.decode()))

    def test_wrong_values_are_usage_errors(self):
        for arguments, problem in (
                (["--time=line"], b"invalid argument 'line' for '--time'; the forms are track "
                                  b"and span"),
                (["--time", "--time-format=%Y-%m-%d %H:%q"],
                 b"invalid argument '%Y-%m-%d %H:%q' for '--time-format'; unknown conversion %q"),
                (["--time", "--time-format=%Y"],
                 b"invalid argument '%Y' for '--time-format'; reads no year, month, day, hour "
                 b"and minute (%Y or %y, %m, %d, %H, %M)"),
                (["--time", "--utc-offset=3"],
                 b"invalid argument '3' for '--utc-offset'; the form is +hh:mm or -hh:mm, such "
                 b"as +03:00"),
                (["--altitude-mode=high"],
                 b"invalid argument 'high' for '--altitude-mode'; the modes are clampToGround, "
                 b"relativeToGround and absolute"),
                (["--utc-offset=+01:00"],
                 b"option '--utc-offset' needs '--time', '--split-gap' or '--stats'"),
                (["--time-format=%Y%m%d %H%M"],
                 b"option '--time-format' needs '--time', '--split-gap' or '--stats'")):
            with self.subTest(arguments=arguments):
                result = run("-q", *arguments, "t.log", "t.kml", cwd=self.dir)
                self.assertEqual(result.console, text(USAGE))
                self.assertEqual(result.errors, text(b"orvatrace: " + problem + b"\n"))
                self.assertEqual(result.status, 2)
                self.assertEqual(os.listdir(self.dir), [])

    def test_a_long_log_in_pieces_is_the_same_as_a_short_one_would_be(self):
        # More than a piece, so that the open path goes on from piece to piece.
        log = self.path("long.log")
        tracks = write_timed_log(log, 2, 30000)
        self.assertGreater(os.path.getsize(log), 2 << 20)
        _, document = self.convert("--time", log=log)
        placemarks = self.placemarks(document)
        self.assertEqual(len(placemarks), 2)
        for placemark, track in zip(placemarks, tracks):
            self.assertEqual([e.text.encode() for e in placemark.iter(KML + "when")],
                             [point[3] for point in track])

    @applies_only(not RUNNER, "Wine keeps a folder of its own in TMPDIR and its own TEMP")
    def test_no_temporary_file_is_left(self):
        folder = self.path("temp")
        os.mkdir(folder)
        environment = dict(os.environ, TMPDIR=folder, TMP=folder, TEMP=folder)
        log = self.path("t.log")
        write_timed_log(log, 2, 100)
        completed = subprocess.run(RUNNER + [PROGRAM, "-q", "--time", log, self.path("t.kml")],
                                   input=b"\n\n\n\n\n", stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, env=environment, timeout=120)
        self.assertEqual(completed.returncode, 0, completed.stderr)
        self.assertEqual(os.listdir(folder), [])

    # A path whose whens and coordinates pass the spool's memory.
    SPILLING_POINTS = 60000

    def run_timed(self, log, document, environment=None, stdout=subprocess.PIPE):
        return run("-q", *DAY_OPTIONS, "--time", "--utc-offset=+00:00", log, document,
                   environment=environment, stdout=stdout)

    @applies_only(not RUNNER, "Wine keeps a folder of its own in TMPDIR and its own TEMP")
    def test_a_temporary_folder_that_cannot_be_written(self):
        # The spool goes to the system's temporary folder when the document is
        # standard output; that folder is made only for a path that needs it.
        folder = self.log("not-a-folder", b"")  # which no one, root neither, can write into
        environment = {"TMPDIR": folder, "TMP": folder, "TEMP": folder}
        short, long = self.path("short.log"), self.path("long.log")
        write_timed_log(short, 1, 10)
        write_timed_log(long, 1, self.SPILLING_POINTS)
        result = self.run_timed(short, "-", environment)
        self.assertEqual((result.status, result.errors), (0, b""))
        self.assertIn(b"<gx:Track>", result.console)
        result = self.run_timed(long, "-", environment)
        self.assertEqual(result.status, 1)
        self.assertEqual(result.errors, text(b"File Open Error!orvatrace: cannot create temporary "
                                             b"file in '%s': Not a directory\n" % folder.encode()))
        self.assertEqual(read(folder), b"")

    @applies_only(not RUNNER, "mounts a Linux file system")
    def test_a_full_temporary_folder(self):
        # The spool is beside the document, else in TMPDIR; either full.
        small = self.path("small")
        os.mkdir(small)
        mount_tmpfs(self, small, "size=1m")
        log = self.path("long.log")
        write_timed_log(log, 1, self.SPILLING_POINTS)
        old = os.path.join(small, "old.kml")
        for document, environment in ((old, None), ("-", {"TMPDIR": small})):
            with self.subTest(document=document):
                write(old, OLD_DOCUMENT)
                result = self.run_timed(log, document, environment)
                # The console's texts go to standard error with the document
                # on standard output.
                detail = (b"orvatrace: writing a temporary file in '%s': No space left on "
                          b"device\n" % small.encode())
                console, errors = (b"", text(b"File Write Error!\n") + detail) if document == "-" \
                    else (text(b"File Write Error!\n"), detail)
                self.assertEqual((result.status, result.console, result.errors),
                                 (1, console, errors))
                self.assertEqual(read(old), OLD_DOCUMENT)
                self.assertEqual(os.listdir(small), ["old.kml"])

    @applies_only(not RUNNER and not os.environ.get("ORVATRACE_SANITIZED"),
                  "limits the files a Linux process may have open")
    def test_too_many_open_files_for_the_spool_are_told_of_its_folder(self):
        # Only a folder that takes no new file sends the spool to TMPDIR: at
        # the lowest limit that lets the document be made, the spool's first
        # file fails beside it, and the message names that folder.
        temporary = self.path("temp")
        os.mkdir(temporary)
        log = self.path("long.log")
        write_timed_log(log, 1, self.SPILLING_POINTS)
        document = self.path("t.kml")
        no_document = (b"orvatrace: cannot create document '%s': Too many open files\n" %
                       document.encode())
        for limit in range(4, 32):
            result = run("-q", *DAY_OPTIONS, "--time", "--utc-offset=+00:00", log, document,
                         environment={"TMPDIR": temporary}, preexec_fn=open_file_limit(limit))
            if result.errors != no_document:
                break
        self.assertEqual((result.status, result.console, result.errors),
                         (1, b"File Open Error!",
                          b"orvatrace: cannot create temporary file in '%s': Too many open "
                          b"files\n" % self.dir.encode()))
        self.assertEqual(sorted(os.listdir(self.dir)), ["long.log", "temp"])
        self.assertEqual(os.listdir(temporary), [])

    @applies_only(not RUNNER, "Wine names the files while they are open, see the next test")
    def test_the_spool_is_beside_the_document_unnamed(self):
        # While the program runs, the folders show no file but the document's
        # (itself unnamed until complete); TMPDIR no file of the program's
        # (sanitizers keep files of their own there).
        temporary = self.path("temp")
        os.mkdir(temporary)
        log = self.path("long.log")
        write_timed_log(log, 1, 4 * self.SPILLING_POINTS)
        for document in (self.path("t.kml"), "-"):
            with self.subTest(document=document):
                process = subprocess.Popen(
                    [PROGRAM, "-q", *DAY_OPTIONS, "--time", log, document],
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                    env=dict(os.environ, TMPDIR=temporary))
                self.addCleanup(process.kill)
                seen = set()
                while process.poll() is None:
                    for folder in (self.dir, temporary):
                        for name in os.listdir(folder):
                            try:
                                mode = os.lstat(os.path.join(folder, name)).st_mode
                            except FileNotFoundError:
                                continue
                            named = name not in ("long.log", "temp", "t.kml") and (
                                folder == self.dir or "orvatrace" in name)
                            if named and not re.fullmatch(r"\.t\.kml\.[0-9]+\.[0-9]+\.tmp", name):
                                seen.add((name, stat.S_IMODE(mode)))
                self.assertEqual(process.returncode, 0)
                self.assertEqual(seen, set())
                self.assertEqual(sorted(os.listdir(self.dir)), ["long.log", "t.kml", "temp"])
                self.assertEqual([n for n in os.listdir(temporary) if "orvatrace" in n], [])

    @applies_only(RUNNER, "the system removes the files on Windows")
    def test_an_ended_run_leaves_no_spool_in_the_temporary_folder(self):
        # Windows names a file that is open; the system removes it when the
        # process ends, however it ends.
        shown = subprocess.run(RUNNER + ["cmd", "/c", "echo %TEMP%"], stdout=subprocess.PIPE)
        temporary = subprocess.run(RUNNER[:1] + ["winepath", "-u", shown.stdout.decode().strip()],
                                   stdout=subprocess.PIPE).stdout.decode().strip()
        self.assertTrue(os.path.isdir(temporary), temporary)

        def spools():
            return [name for name in os.listdir(temporary)
                    if name.startswith(".orvatrace-") and name.endswith(".spool")]
        log = self.path("long.log")
        write_timed_log(log, 1, 20 * self.SPILLING_POINTS)
        for how in (signal.SIGKILL, signal.SIGINT, None):
            with self.subTest(signal=how):
                before = set(spools())
                process = subprocess.Popen(RUNNER + [PROGRAM, "-q", *DAY_OPTIONS, "--time", log,
                                                     "-"], stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL)
                self.addCleanup(process.kill)
                deadline = time.monotonic() + 60
                while how and process.poll() is None and set(spools()) <= before:
                    self.assertLess(time.monotonic(), deadline)
                    time.sleep(0.01)
                if how:
                    self.assertIsNone(process.poll(), "ended before its spool was seen")
                    process.send_signal(how)
                process.wait(timeout=60)
                deadline = time.monotonic() + 10
                while set(spools()) - before and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertEqual(set(spools()) - before, set())


class HostileInputTest(EndToEndTest):
    def test_answers_with_control_characters_escapes_and_invalid_utf8(self):
        log = self.log("t.log", fixture("two_paths.log"))
        answers = (b"\x1b[31mred\x1b[0m & <b>\n"     # a terminal escape sequence, markup
                   b"tab\there\x00nul\x07bell\rcr\n"  # control characters
                   b"\xff\xfe\xc3\x28 K\xf6ln\n"        # invalid UTF-8, Windows-1252
                   b"\xef\xbf\xbf\n"                    # U+FFFF
                   b"]]>\n")
        result = run(log, self.path("t.kml"), answers=answers)
        self.assertEqual(result.status, 0)
        document = read(self.path("t.kml"))
        replacement = "\ufffd".encode()
        for element in (b"<name>" + replacement + b"[31mred" + replacement + b"[0m &amp; &lt;b&gt;</name>",
                        b"<description>tab\there" + replacement + b"nul" + replacement + b"bell" +
                        replacement + b"cr</description>",
                        b"<color>" + "\u00ff\u00fe\u00c3(".encode() + b" K" + "\u00f6".encode() +
                        b"ln</color>",
                        b"<width>" + replacement + b"</width>",
                        b"<color>]]&gt;</color>"):
            self.assertIn(element, document)

    def test_answer_of_one_mebibyte(self):
        log = self.log("t.log", fixture("two_paths.log"))
        name = b"x" * (1 << 20)
        for line_end in (b"\n", b"\r\n"):
            with self.subTest(line_end=line_end):
                result = run(log, self.path("t.kml"), answers=name + line_end + b"short\n")
                self.assertEqual(result.status, 0)
                self.assertIn(text(b"  <name>" + name +
                                   b"</name>\n  <description>short</description>\n"),
                              read(self.path("t.kml")))

    def test_answer_longer_than_one_mebibyte_touches_no_document(self):
        log = self.log("t.log", fixture("two_paths.log"))
        answers = fixture("two_paths.answers").split(b"\n")[:5]
        too_long = b"y" * ((1 << 20) + 1)
        write(self.path("old.kml"), OLD_DOCUMENT)
        for question, subject in ((1, b"the name"), (4, b"the line width"),
                                  (5, b"the polygon color")):
            for document in ("old.kml", "new.kml"):
                with self.subTest(question=question, document=document):
                    typed = answers[:question - 1] + [too_long] + answers[question:]
                    result = run(log, self.path(document), answers=b"\n".join(typed) + b"\n")
                    self.assertFailure(
                        result, b"".join(QUESTION_LIST[:question]) + b"Console Read Error!\n",
                        b"orvatrace: reading the console: answer %d (%s) is longer than 1 MiB"
                        % (question, subject))
                    self.assertEqual(sorted(os.listdir(self.dir)), ["old.kml", "t.log"])
                    self.assertEqual(read(self.path("old.kml")), OLD_DOCUMENT)

    @applies_only(ON_LINUX, "needs /dev/full and /dev/zero")
    def test_endless_console_input_ends_at_once(self):
        # Zero bytes without end, and no line feed: the answer is refused
        # once it passes its bound, not after the memory runs out.
        log = self.log("t.log", fixture("two_paths.log"))
        for device in ("/dev/full", "/dev/zero"):
            with self.subTest(device), open(device, "rb") as endless:
                started = time.monotonic()
                result = run(log, self.path("t.kml"), stdin=endless)
                self.assertLess(time.monotonic() - started, 30)
                self.assertFailure(result, b"Name: Console Read Error!\n",
                                   b"orvatrace: reading the console: "
                                   b"answer 1 (the name) is longer than 1 MiB")
                self.assertEqual(os.listdir(self.dir), ["t.log"])

    @applies_only(not RUNNER and not os.environ.get("ORVATRACE_SANITIZED"),
                     "limits the memory of the process it starts")
    def test_answer_larger_than_memory(self):
        # Refused at its bound, long before it could fill the memory.
        log = self.log("t.log", fixture("two_paths.log"))
        limit = 256 << 20
        result = run(log, self.path("t.kml"), answers=b"x" * (2 * limit),
                     preexec_fn=memory_limit(limit))
        self.assertFailure(result, b"Name: Console Read Error!\n",
                           b"orvatrace: reading the console: "
                           b"answer 1 (the name) is longer than 1 MiB")
        self.assertFalse(os.path.exists(self.path("t.kml")))

    @applies_only(not RUNNER and not os.environ.get("ORVATRACE_SANITIZED"),
                     "limits the memory of the process it starts")
    def test_little_memory(self):
        # Under a low address-space limit the system refuses some or all of
        # the threads that convert pieces of a long log, and lower still the
        # buffers: the conversion is then done by fewer threads, or stops with
        # a message. It never crashes, a document it calls complete is whole,
        # and a larger limit never fails where a smaller one works.
        plain = self.path("plain.log")
        write_generated_log(plain, 3, 20000)
        self.assertGreater(os.path.getsize(plain), 2 << 20)
        field = b"7" * ((1 << 20) - 16)
        long_fields = self.log("long.log", b"a%s b%s %s %s 12345\n" % (field, field, field, field) * 3)
        for log in (plain, long_fields):
            whole = run(log, self.path("whole.kml"))
            self.assertEqual(whole.status, 0)
            worked = None
            for megabytes in range(8, 41, 2):
                with self.subTest(log=os.path.basename(log), megabytes=megabytes):
                    result = run(log, self.path("t.kml"), preexec_fn=memory_limit(megabytes << 20))
                    if result.status == 0:
                        self.assertEqual(result.errors, whole.errors)
                        self.assertEqual(read(self.path("t.kml")), read(self.path("whole.kml")))
                        worked = worked or megabytes
                    else:
                        self.assertIsNone(worked, "worked with %d MB" % (worked or 0))
                        self.assertEqual(result.status, 1)
                        self.assertTrue(result.console.endswith(text(b"Memory Error!\n")))
                        self.assertEqual(result.errors, b"orvatrace: Cannot allocate memory\n")
            self.assertIsNotNone(worked)

    def test_log_of_markup_and_stray_bytes(self):
        log = self.log("t.log", b"<a> ]]>&x Start 0\n\xff\xfe <!-- 1<2 3>4 100\n"
                                b"\x01\x02 \x7f 5 6 7\n")
        result = run(log, self.path("t.kml"))
        self.assertEqual(result.status, 0)
        document = read(self.path("t.kml"))
        self.assertIn(b"<name>LOG: &lt;a&gt; ]]&gt;&amp;x</name>", document)
        self.assertIn(text(b"    3&gt;4,1&lt;2,1\n    6,5,0\n"), document)


class ConsoleFaultTest(EndToEndTest):
    def convert_two_paths(self, **kwargs):
        log = self.log("t.log", fixture("two_paths.log"))
        return run(log, self.path("t.kml"), **kwargs)

    @applies_only(not RUNNER, "closes descriptors of the process it starts")
    def test_standard_input_closed(self):
        # The log must not take the place of the closed input and be read as answers.
        result = self.convert_two_paths(preexec_fn=lambda: os.close(0), stdin=subprocess.DEVNULL)
        self.assertEqual(result.status, 0)
        self.assertEqual(result.console, BANNER + QUESTIONS)
        expected = fixture("two_paths.kml")
        for tag in (b"name", b"description", b"color", b"width"):
            expected = re.sub(b"  <%s>[^<\n]*</%s>\n" % (tag, tag), b"  <%s></%s>\n" % (tag, tag),
                              expected, count=2 if tag == b"color" else 1)
        self.assertEqual(read(self.path("t.kml")), expected)

    @applies_only(ON_LINUX, "needs /dev/full")
    def test_standard_output_that_cannot_be_written(self):
        # The document is complete, but the questions were never seen: status
        # 1, and the system's reason, except where the reader has gone, which
        # is no news to the user who ended it (`| head -n 1`): the run ends
        # silently, by SIGPIPE as GNU tools do, where there is one.
        def closed_pipe():
            reader, writer = os.pipe()
            os.close(reader)
            return writer

        for name, open_output, preexec_fn, status, errors in (
                ("closed", lambda: None, lambda: os.close(1), 1,
                 text(b"orvatrace: writing standard output: Bad file descriptor\n")),
                ("full", lambda: os.open("/dev/full", os.O_WRONLY), None, 1,
                 text(b"orvatrace: writing standard output: No space left on device\n")),
                ("a pipe whose reader has gone", closed_pipe, None, READER_GONE_STATUS, b"")):
            for arguments in ((), ("--version",), ("--help",)):
                with self.subTest(name, arguments=arguments):
                    if preexec_fn and RUNNER:
                        continue  # The descriptors closed would be Wine's, not the program's.
                    output = open_output()
                    try:
                        if arguments:
                            result = run(*arguments, stdout=output, preexec_fn=preexec_fn)
                        else:
                            result = self.convert_two_paths(answers=fixture("two_paths.answers"),
                                                            stdout=output, preexec_fn=preexec_fn)
                    finally:
                        if output is not None:
                            os.close(output)
                    self.assertEqual((result.status, result.errors), (status, errors))
                    if not arguments:
                        self.assertEqual(read(self.path("t.kml")), text(fixture("two_paths.kml")))


# Names in several scripts, with a space and a character beyond the Basic
# Multilingual Plane.
UNICODE_FOLDER = "Κείμενο 漢字"
UNICODE_NAME = "Трек ä 😀"


def answer_elements(document):
    """The document's name, description and the three style answers."""
    return re.findall(rb"<(?:name|description|color|width)>([^<]*)<", read(document))[:5]


class UnicodeTest(EndToEndTest):
    """The user's own text and file names, in any script."""

    def test_names_in_any_script(self):
        folder = self.path(UNICODE_FOLDER)
        os.mkdir(folder)
        log = os.path.join(folder, UNICODE_NAME + ".log")
        write(log, fixture("faulty.log"))
        document = os.path.join(folder, UNICODE_NAME + ".kml")
        result = run(log, document, answers=fixture("faulty.answers"))
        self.assertEqual(result.status, 0)
        self.assertEqual(read(document), text(fixture("faulty.kml")))
        # The warnings name the log as it was given, in UTF-8 through a pipe.
        warnings = fixture("faulty.console").replace(b"LOG", log.encode())
        self.assertEqual(result.console, text(BANNER) + QUESTIONS)
        self.assertEqual(result.errors, text(warnings))

        relative = os.path.join(".", UNICODE_FOLDER, UNICODE_NAME + ".log")
        for same in (log, relative):
            with self.subTest(same_file=same):
                result = run(log, same, cwd=self.dir)
                self.assertFailure(result, b"Same File Error!\n",
                                   b"orvatrace: log '%s' and document '%s' are the same file" %
                                   (log.encode(), same.encode()))
                self.assertEqual(read(log), fixture("faulty.log"))

        missing = os.path.join(folder, UNICODE_NAME + " 2.log")
        result = run(missing, document)
        self.assertFailure(result, b"File Open Error!",
                           b"orvatrace: cannot open log '%s': No such file or directory" %
                           missing.encode())

    def test_answers_from_a_file_or_a_pipe(self):
        log = self.log("t.log", b"")
        utf8 = "Kävely Jänis €\n漢字 テスト 😀\n".encode()
        for name, answers, expected in (
                ("utf-8 stays utf-8", utf8, ["Kävely Jänis €", "漢字 テスト 😀"]),
                ("a stray byte is its windows-1252 character", b"K\xf6ln \x80\n",
                 ["Köln €", ""]),
                ("ctrl-z is a byte like any other", b"Na\x1ame\nnext\n", ["Na\ufffdme", "next"])):
            with self.subTest(name):
                result = run(log, self.path("t.kml"), answers=answers)
                self.assertEqual(result.status, 0)
                self.assertEqual(answer_elements(self.path("t.kml"))[:2],
                                 [e.encode() for e in expected])

    def test_answers_and_names_as_options_in_any_script(self):
        # On Windows they come from the UTF-16 command line.
        folder = self.path(UNICODE_FOLDER)
        os.mkdir(folder)
        log = os.path.join(folder, UNICODE_NAME + ".log")
        write(log, fixture("two_paths.log"))
        name, description = "Kävely Jänis €", "漢字 テスト 😀"
        result = run("--quiet", "--name=" + name, "-d", description, "-cff0000ff", "-w", "4",
                     "--poly-color", "7f00ff00", "--", log, os.path.join(folder, "Ä-.kml"))
        self.assertEqual((result.status, result.console, result.errors), (0, b"", b""))
        self.assertEqual(answer_elements(os.path.join(folder, "Ä-.kml")),
                         [name.encode(), description.encode(), b"ff0000ff", b"4", b"7f00ff00"])

    def test_answers_files_with_a_byte_order_mark(self):
        # As PowerShell's > and Out-File write them, and Notepad may.
        log = self.log("t.log", b"")
        answers = "Kävely Jänis €\r\n漢字 😀\r\nff0000ff\r\n4\r\n7f00ff00\r\n"
        expected = [e.encode() for e in ("Kävely Jänis €", "漢字 😀", "ff0000ff", "4", "7f00ff00")]
        for encoding in ("utf-16", "utf-16-be", "utf-8-sig"):
            data = answers.encode(encoding)
            if encoding == "utf-16-be":
                data = b"\xfe\xff" + data
            with self.subTest(encoding):
                result = run(log, self.path("t.kml"), answers=data)
                self.assertEqual(result.status, 0)
                self.assertEqual(answer_elements(self.path("t.kml")), expected)

    def test_slash_question_mark(self):
        result = run("/?", cwd=self.dir)
        if RUNNER:
            # Windows' own way of asking for help.
            self.assertEqual(result.status, 0)
            self.assertTrue(result.console.startswith(text(BANNER + USAGE + b"\n")))
            self.assertIn(text(b"Exit status: 0 the document is complete"), result.console)
        else:
            self.assertFailure(result, USAGE, status=2)
        self.assertEqual(os.listdir(self.dir), [])


def read_until(descriptor, seen, wanted, timeout=30):
    """Reads from `descriptor` until `wanted` has appeared in all that was read."""
    deadline = time.monotonic() + timeout
    while wanted not in seen:
        left = deadline - time.monotonic()
        ready, _, _ = select.select([descriptor], [], [], max(left, 0))
        if not ready:
            raise AssertionError("%r did not appear; the console showed %r" % (wanted, seen))
        try:
            chunk = os.read(descriptor, 65536)
        except OSError:  # a pseudo-terminal whose other side has closed
            chunk = b""
        if not chunk:
            raise AssertionError("the console ended before %r; it showed %r" % (wanted, seen))
        seen += chunk
    return seen


class InteractiveTest(EndToEndTest):
    """Answers each question only once it has appeared, as a person does."""

    ANSWERS = fixture("two_paths.answers").split(b"\n")[:5]

    def converse(self, process, output, send, echo):
        seen = b""
        for question, answer in zip(QUESTION_LIST, self.ANSWERS):
            seen = read_until(output, seen, question)
            self.assertTrue(seen.endswith(question), "more than the question showed: %r" % seen)
            send(answer + b"\n")
            if echo:
                seen = read_until(output, seen, answer)
        self.assertEqual(process.wait(timeout=60), 0)
        self.assertEqual(read(self.path("t.kml")), text(fixture("two_paths.kml")))
        return seen

    def test_through_pipes(self):
        log = self.log("t.log", fixture("two_paths.log"))
        process = subprocess.Popen(RUNNER + [PROGRAM, log, self.path("t.kml")],
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        try:
            def send(line):
                process.stdin.write(line)
                process.stdin.flush()
            seen = self.converse(process, process.stdout.fileno(), send, echo=False)
            self.assertEqual(seen, text(BANNER) + QUESTIONS)
        finally:
            process.stdin.close()
            process.stdout.close()
            process.kill()
            process.wait()

    @applies_only(not RUNNER, "a Windows console draws its own output: WindowsConsoleTest")
    def test_at_a_terminal(self):
        import pty
        log = self.log("t.log", fixture("two_paths.log"))
        controller, terminal = pty.openpty()
        process = subprocess.Popen([PROGRAM, log, self.path("t.kml")],
                                   stdin=terminal, stdout=terminal, stderr=terminal)
        os.close(terminal)
        try:
            seen = self.converse(process, controller, lambda line: os.write(controller, line),
                                 echo=True)
            self.assertTrue(seen.startswith(BANNER.replace(b"\n", b"\r\n")), seen)
        finally:
            os.close(controller)
            process.kill()
            process.wait()


DAY_OPTIONS = ["-n", "Day", "-d", "", "-c", "ff0000ff", "-w", "4", "-p", "7f00ff00"]
DAY_ANSWERS = b"Day\n\nff0000ff\n4\n7f00ff00\n"


class StandardStreamTest(EndToEndTest):
    """A log named - is standard input; a document named -, or by any name
    of the file standard output writes, is standard output, which then
    holds the document alone while every console text goes to standard
    error. Names that only the system can follow (a pipe's or a socket's
    /proc/self/fd/N) are written directly."""

    def setUp(self):
        super().setUp()
        self.log_path = self.log("day.log", fixture("faulty.log"))
        # What the same answers typed make, a document and its warnings.
        typed = run(self.log_path, self.path("typed.kml"), answers=DAY_ANSWERS)
        self.assertEqual(typed.status, 0)
        self.document = read(self.path("typed.kml"))
        self.assertTrue(self.document.endswith(b"</kml>"))

    def warnings(self, log_name):
        return text(fixture("faulty.console").replace(b"LOG", log_name.encode()))

    def assertNoOtherFile(self, *others):
        self.assertEqual(sorted(os.listdir(self.dir)), sorted(["day.log", "typed.kml", *others]))

    def test_both_names_dash_through_pipes(self):
        for quiet in ([], ["-q"]):
            with self.subTest(quiet=quiet):
                process = subprocess.Popen(RUNNER + [PROGRAM, *quiet, *DAY_OPTIONS, "-", "-"],
                                           stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                           stderr=subprocess.PIPE, cwd=self.dir)
                out, errors = process.communicate(fixture("faulty.log"), timeout=120)
                self.assertEqual(process.returncode, 0)
                self.assertEqual(out, self.document)
                self.assertEqual(errors, (b"" if quiet else text(BANNER)) + self.warnings("-"))
                self.assertNoOtherFile()

    def test_a_reader_that_goes_away_ends_the_run_silently(self):
        # `orvatrace ... - | head -c 100`: the document is more than a pipe
        # holds, and its reader goes, before the run or after 100 bytes. The
        # run ends silently, as GNU tools do: by SIGPIPE on Linux, with
        # status 1 on Windows.
        log, timed = self.path("long.log"), self.path("timed.log")
        write_generated_log(log, 2, 40000)
        write_timed_log(timed, 2, 40000)

        def gone_before():
            reader, writer = os.pipe()
            os.close(reader)
            try:
                return subprocess.run(arguments, stdin=subprocess.DEVNULL, stdout=writer,
                                      stderr=subprocess.PIPE, cwd=self.dir, timeout=120)
            finally:
                os.close(writer)

        def gone_after_100_bytes():
            with subprocess.Popen(arguments, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, cwd=self.dir) as process:
                self.assertEqual(len(process.stdout.read(100)), 100)
                process.stdout.close()
                errors = process.stderr.read()
                return subprocess.CompletedProcess(arguments, process.wait(timeout=120), None,
                                                   errors)

        for form in ([log], ["--kmz", log], ["--time", "--utc-offset=+00:00", timed]):
            for goes in (gone_before, gone_after_100_bytes):
                with self.subTest(form=form[:-1], reader=goes.__name__):
                    if goes is gone_after_100_bytes and RUNNER:
                        # Wine's C runtime takes a write that the pipe takes
                        # only in part for EINVAL, without the system's code.
                        continue
                    arguments = RUNNER + [PROGRAM, "-q", *DAY_OPTIONS, *form, "-"]
                    completed = goes()
                    self.assertEqual((completed.returncode, completed.stderr),
                                     (READER_GONE_STATUS, b""))
                    self.assertNoOtherFile("long.log", "timed.log")

    def test_a_pipeline_through_gzip_makes_the_typed_document(self):
        import gzip
        require_tool("gzip")
        command = (shlex.join(RUNNER + [PROGRAM, "-q", *DAY_OPTIONS, "-", "-"]) +
                   " < day.log | gzip > day.kml.gz")
        completed = subprocess.run(["bash", "-o", "pipefail", "-c", command], cwd=self.dir,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        self.assertEqual((completed.returncode, completed.stdout), (0, b""))
        self.assertEqual(completed.stderr, self.warnings("-"))
        self.assertEqual(gzip.decompress(read(self.path("day.kml.gz"))), self.document)

    def test_kmz_to_standard_output_through_a_pipe(self):
        # The archive is written front to back, as a pipe takes it.
        import io
        process = subprocess.Popen(RUNNER + [PROGRAM, "-q", "--kmz", *DAY_OPTIONS, "-", "-"],
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, cwd=self.dir)
        out, errors = process.communicate(fixture("faulty.log"), timeout=120)
        self.assertEqual(process.returncode, 0)
        self.assertEqual(errors, self.warnings("-"))
        with zipfile.ZipFile(io.BytesIO(out)) as kmz:
            self.assertIsNone(kmz.testzip())
            self.assertEqual(kmz.namelist(), ["doc.kml"])
            self.assertEqual(kmz.read("doc.kml"), self.document)
        self.assertNoOtherFile()

    def test_a_log_on_standard_input_needs_every_answer_as_an_option(self):
        for given in ([], DAY_OPTIONS[:8], ["-q"]):
            with self.subTest(given=given), open(self.log_path, "rb") as log:
                result = run(*given, "-", "t.kml", stdin=log, cwd=self.dir)
                self.assertEqual(result.console, (b"" if given == ["-q"] else text(BANNER)) +
                                 text(b"Same File Error!\n"))
                self.assertEqual(result.errors, text(b"orvatrace: log '-' is the console input, "
                                                     b"which the answers are read from\n"))
                self.assertEqual(result.status, 1)
                self.assertNoOtherFile()

    @applies_only(not RUNNER, "names standard input by a Linux path")
    def test_dev_stdin_is_the_log_when_every_answer_is_an_option(self):
        with open(self.log_path, "rb") as log:
            result = run("-q", *DAY_OPTIONS, "/dev/stdin", "t.kml", stdin=log, cwd=self.dir)
        self.assertEqual((result.status, result.console), (0, b""))
        self.assertEqual(result.errors, self.warnings("/dev/stdin"))
        self.assertEqual(read(self.path("t.kml")), self.document)

    def convert_to(self, document, stdout, redirect=()):
        """Converts the log into `document` with the answers typed; standard
        output is `stdout`, or under Wine cmd.exe's `redirect`. Checks what
        standard error shows."""
        command = [PROGRAM, self.log_path, document]
        if redirect:
            command = ["cmd", "/c", *command, *redirect]
        completed = subprocess.run(RUNNER + command, input=DAY_ANSWERS, stdout=stdout,
                                   stderr=subprocess.PIPE, cwd=self.dir, timeout=120)
        self.assertEqual(completed.returncode, 0)
        # The banner and the questions as well as the warnings.
        self.assertEqual(completed.stderr,
                         text(BANNER) + QUESTIONS + self.warnings(self.log_path))
        return completed.stdout

    def test_names_of_standard_output_at_a_pipe(self):
        names = ["-"] if RUNNER else ["-", "/dev/stdout", "/proc/self/fd/1", "/dev/fd/1"]
        for name in names:
            with self.subTest(name):
                self.assertEqual(self.convert_to(name, subprocess.PIPE), self.document)
                self.assertNoOtherFile()

    def test_names_of_standard_output_redirected_to_a_file(self):
        # The file is written there directly, from where standard output
        # stands (the shell's > has emptied it).
        names = ["-", "out.kml", self.path("out.kml")] + ([] if RUNNER else ["/dev/stdout"])
        for name in names:
            with self.subTest(name):
                if RUNNER:
                    # A file that a Linux shell opened reaches a Windows
                    # program without what tells one file from another;
                    # cmd.exe opens it as Windows does.
                    self.assertEqual(self.convert_to(name, subprocess.PIPE, (">", "out.kml")), b"")
                else:
                    with open(self.path("out.kml"), "wb") as out:
                        self.convert_to(name, out)
                self.assertEqual(read(self.path("out.kml")), self.document)
                self.assertNoOtherFile("out.kml")

    @applies_only(not RUNNER, "Wine has no FIFOs")
    def test_names_of_standard_output_at_a_fifo(self):
        import threading
        fifo = self.path("out.fifo")
        os.mkfifo(fifo)
        for name in ("-", "/dev/stdout", fifo):
            with self.subTest(name):
                received = []
                reader = threading.Thread(target=lambda: received.append(read(fifo)))
                reader.start()
                out = os.open(fifo, os.O_WRONLY)
                try:
                    self.convert_to(name, out)
                finally:
                    os.close(out)
                reader.join(timeout=60)
                self.assertEqual(received, [self.document])
                self.assertNoOtherFile("out.fifo")

    @applies_only(not RUNNER, "a Windows console draws its own output")
    def test_names_of_standard_output_at_a_terminal(self):
        import pty
        import tty
        for name in ("-", "/dev/stdout"):
            with self.subTest(name):
                controller, terminal = pty.openpty()
                # Raw: the terminal hands on the bytes as written, LF as LF.
                tty.setraw(terminal)
                try:
                    self.convert_to(name, terminal)
                finally:
                    os.close(terminal)
                try:
                    shown = read_to_end(controller, b"")
                finally:
                    os.close(controller)
                self.assertEqual(shown, self.document)

    @applies_only(not RUNNER, "names descriptors by Linux paths")
    def test_names_that_lead_to_a_pipe_or_a_socket_are_written_directly(self):
        import socket
        # A log without warnings, so that standard error can hold the document.
        log = self.log("two_paths.log", fixture("two_paths.log"))
        arguments = [PROGRAM, "-q", *DAY_OPTIONS, log]
        self.assertEqual(run(*arguments[1:], self.path("file.kml")).status, 0)
        document = read(self.path("file.kml"))
        os.remove(self.path("file.kml"))

        def convert(name, stdout=subprocess.PIPE, pass_fds=()):
            """Converts into `name`; returns standard output and error."""
            completed = subprocess.run(arguments + [name], stdout=stdout, stderr=subprocess.PIPE,
                                       pass_fds=pass_fds, cwd=self.dir, timeout=120)
            self.assertEqual(completed.returncode, 0)
            return completed.stdout, completed.stderr

        with self.subTest("standard error at a pipe"):
            self.assertEqual(convert("/dev/stderr"), (b"", document))

        for kind in ("pipe", "socket"):
            for spelling in ("/proc/self/fd/%d", "/dev/fd/%d"):
                with self.subTest(kind=kind, name=spelling):
                    if kind == "pipe":
                        reading, writing = os.pipe()
                        reader = os.fdopen(reading, "rb")
                    else:
                        ours, theirs = socket.socketpair()
                        writing = theirs.detach()
                        reader = ours.makefile("rb")
                        ours.close()
                    try:
                        # The document is smaller than a pipe's buffer.
                        self.assertEqual(convert(spelling % writing, pass_fds=[writing]),
                                         (b"", b""))
                        os.close(writing)
                        self.assertEqual(reader.read(), document)
                    finally:
                        reader.close()

        with self.subTest("standard output a socket"):
            ours, theirs = socket.socketpair()
            with ours, theirs:
                for name in ("/dev/stdout", "-"):
                    self.assertEqual(convert(name, stdout=theirs), (None, b""))
                theirs.shutdown(socket.SHUT_WR)
                with ours.makefile("rb") as reader:
                    self.assertEqual(reader.read(), document * 2)

        with self.subTest("process substitution"):
            command = shlex.join(arguments) + " >(cat > substituted.kml); status=$?; wait $!"
            completed = subprocess.run(["bash", "-c", command + "; exit $status"], cwd=self.dir,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                       timeout=120)
            self.assertEqual((completed.returncode, completed.stdout, completed.stderr),
                             (0, b"", b""))
            self.assertEqual(read(self.path("substituted.kml")), document)
        self.assertNoOtherFile("two_paths.log", "substituted.kml")


def read_to_end(descriptor, seen, timeout=60):
    """Reads from `descriptor` until its other side has closed."""
    deadline = time.monotonic() + timeout
    while True:
        ready, _, _ = select.select([descriptor], [], [], max(deadline - time.monotonic(), 0))
        if not ready:
            raise AssertionError("the console did not end; it showed %r" % seen)
        try:
            chunk = os.read(descriptor, 65536)
        except OSError:
            return seen
        if not chunk:
            return seen
        seen += chunk


@applies_only(RUNNER, "Wine makes a pseudo-terminal the program's console")
class WindowsConsoleTest(EndToEndTest):
    """The program at a console, typed at as a person does: Wine gives a
    program that it runs at a pseudo-terminal a real console, whose input it
    decodes in the locale of its environment, fixed here."""

    ANSWERS = ["Kävely Jänis €", "漢字 テスト 😀", "ff0000ff", "4", "7f00ff00"]
    CLOSE_PROMPT = b"Press Enter to close this window."

    def start(self, *command):
        import fcntl
        import pty
        import struct
        import termios
        import tty
        controller, terminal = pty.openpty()
        # Wide enough that no line of the program's wraps.
        fcntl.ioctl(terminal, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 400, 0, 0))
        # Wine's console sets the terminal raw once it reads; keystrokes sent
        # before then must not be taken by the terminal's own line editing.
        tty.setraw(terminal)
        environment = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        process = subprocess.Popen(RUNNER + list(command), stdin=terminal, stdout=terminal,
                                   stderr=terminal, env=environment)
        os.close(terminal)
        self.addCleanup(process.wait)
        self.addCleanup(process.kill)
        self.addCleanup(os.close, controller)
        return process, controller

    def converse(self, log, document, answers):
        """Types the answers at the questions; returns what the console showed."""
        # Started from cmd.exe, the console is not the program's alone.
        process, console = self.start("cmd", "/c", PROGRAM, log, document)
        seen = b""
        for question, answer in zip(QUESTION_LIST, answers):
            # The console draws a space at the end of a line as a move.
            seen = read_until(console, seen, question.rstrip())
            os.write(console, answer.encode() + b"\r")
        seen = read_to_end(console, seen)
        self.assertEqual(process.wait(timeout=60), 0)
        self.assertNotIn(self.CLOSE_PROMPT, seen)
        return seen

    def test_typed_answers_in_any_script(self):
        log = self.log("t.log", fixture("two_paths.log"))
        self.converse(log, self.path("t.kml"), self.ANSWERS)
        self.assertEqual(answer_elements(self.path("t.kml")), [a.encode() for a in self.ANSWERS])

    def test_log_name_in_any_script_on_the_console(self):
        folder = self.path(UNICODE_FOLDER)
        os.mkdir(folder)
        log = os.path.join(folder, "Трек ä.log")
        write(log, fixture("faulty.log"))
        seen = self.converse(log, os.path.join(folder, "Трек ä.kml"), [""] * 5)
        # Every warning names the log; the console draws the rest of their
        # lines in pieces.
        self.assertEqual(seen.count(log.encode()), fixture("faulty.console").count(b"Warning"), seen)

    def test_failed_console_read(self):
        # Input from the console's screen buffer is a console that cannot be
        # read: the dialogue stops with the system's reason.
        log = self.log("t.log", fixture("two_paths.log"))
        process, console = self.start("cmd", "/c", PROGRAM, log, self.path("t.kml"), "<", "CONOUT$")
        seen = read_to_end(console, b"")
        self.assertEqual(process.wait(timeout=60), 1)
        self.assertIn(b"Name:", seen)
        self.assertIn(b"Console Read Error!", seen)
        self.assertIn(b"orvatrace: reading the console:", seen)
        self.assertNotIn(b"memory", seen.lower())
        self.assertFalse(os.path.exists(self.path("t.kml")))

    def test_own_console_window_waits_for_enter(self):
        # As when started from Explorer: no other process shares the console.
        process, console = self.start(PROGRAM)
        seen = read_until(console, b"", self.CLOSE_PROMPT)
        self.assertIn(USAGE.rstrip(), seen)
        time.sleep(1)
        self.assertIsNone(process.poll(), "ended before Enter was pressed")
        os.write(console, b"\r")
        self.assertEqual(process.wait(timeout=60), 2)


if __name__ == "__main__":
    if not PROGRAM:
        sys.exit("ORVATRACE_PROGRAM must name the program to test")
    required_tool.main()
