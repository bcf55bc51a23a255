#!/usr/bin/env python3
"""Checks the zip for Windows users: what it holds, that the program in it
converts its sample as its README says (under Wine), that its manual is the
manual page of this version and its README tells every option, that Windows
can read its version and manifest, and that it is packed the same every
time.

Arguments: the zip, the version it is made for, and the strip program, the
program and the mandoc it is packed with.
"""

import datetime
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree
import zipfile

import required_tool
from required_tool import require_tool

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
ZIP, VERSION, STRIP, PROGRAM, MANDOC = (sys.argv[1:6] + [""] * 5)[:5]
FOLDER = "orvatrace-%s-win32/" % VERSION
# The time zone database that the zip carries, as the build packs it.
ZONEINFO = "/usr/share/zoneinfo"
PAGE = os.path.join(ROOT, "doc", "orvatrace.1")
# The texts of the zip and the files of the source tree they are made from.
TEXTS = (("README.txt", "doc/README-windows.txt"), ("LICENSE.txt", "LICENSE"),
         ("sample_track.log", "examples/sample_track.log"),
         ("sample_track.answers", "examples/sample_track.answers"))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def page_sections():
    """The manual page's source, its lines by the section (.SH) they stand
    in, in order."""
    sections = {}
    lines = None
    with open(PAGE, encoding="utf-8") as page:
        for line in page.read().splitlines():
            if line.startswith(".SH "):
                lines = sections.setdefault(line[4:].strip('"'), [])
            elif lines is not None:
                lines.append(line)
    return sections


def page_options():
    """The options that the manual page's OPTIONS section lists, from the
    terms of its .TP paragraphs: --name, -n, --time, ..."""
    lines = page_sections()["OPTIONS"]
    terms = [lines[i + 1] for i, line in enumerate(lines[:-1]) if line == ".TP"]
    options = set()
    for term in terms:
        plain = re.sub(r"\\f[BIRP]", "", term).replace("\\-", "-")
        options.update(re.findall(r"(?<![\w-])(--[a-z][a-z-]*|-[a-z])(?!\w)", plain))
    return options


def cmd_batch(folder, command):
    """Runs a command line as cmd.exe does in a .bat file in the folder,
    each % of it written twice, as the README says for a .bat file; the exit
    status and what the command wrote."""
    with open(os.path.join(folder, "run.bat"), "w", newline="\r\n") as batch:
        batch.write("@" + command.replace("%", "%%") + "\n")
    result = subprocess.run([require_tool("wine"), "cmd", "/c", "run.bat"], cwd=folder,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, timeout=120)
    return result.returncode, result.stdout.decode("utf-8", "replace")


def kml_of(path):
    """The KML document of a file: the file itself, or the one entry,
    doc.kml, of a KMZ."""
    if zipfile.is_zipfile(path):
        with zipfile.ZipFile(path) as kmz:
            assert kmz.namelist() == ["doc.kml"], kmz.namelist()
            return kmz.read("doc.kml")
    return read(path)


def elements(root, name):
    return [e for e in root.iter() if e.tag.rsplit("}", 1)[-1] == name]


def mentions(option):
    """A pattern that finds an option named in a text, not as the start of
    a longer one (--time, but not in --time-format alone)."""
    return r"(?<![\w-])%s(?![\w-])" % re.escape(option)


def without_overstrikes(text):
    """A terminal rendering as it looks: each backspace takes back the
    character before it, which the one after it is printed over."""
    shown = []
    for character in text:
        if character == "\b":
            shown.pop()
        else:
            shown.append(character)
    return "".join(shown)


def first_point_time():
    """The time in the labels of the sample log's first point."""
    with open(os.path.join(ROOT, "examples", "sample_track.log"), encoding="utf-8") as log:
        fields = next(line.split() for line in log if len(line.split()) == 5)
    return datetime.datetime.strptime(" ".join(fields[:2]), "%Y-%m-%d %H:%M:%S")


def version_strings(resource):
    """The strings of a VS_VERSIONINFO resource, by their keys: each node is
    its length, its value's length, its type, its key in UTF-16 and its
    value, then its children, each aligned on four bytes."""
    strings = {}

    def node(offset):
        length, value_length, kind = (int.from_bytes(resource[offset + i:offset + i + 2], "little")
                                      for i in (0, 2, 4))
        key_end = offset + 6
        while resource[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = resource[offset + 6:key_end].decode("utf-16-le")
        value_start = (key_end + 2 + 3) & ~3
        # A text value's length counts its characters, with the last NUL.
        value_size = value_length * 2 if kind == 1 else value_length
        if kind == 1 and value_length:
            strings[key] = resource[value_start:value_start + value_size - 2].decode("utf-16-le")
        child = (value_start + value_size + 3) & ~3
        while child < offset + length:
            child = (child + node(child) + 3) & ~3
        return length

    node(0)
    return strings


class WindowsPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="orvatrace-package-")
        with zipfile.ZipFile(ZIP) as z:
            cls.names = sorted(z.namelist())
            z.extractall(cls.dir)
        cls.program = os.path.join(cls.dir, FOLDER, "orvatrace.exe")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def packed(self, name):
        return read(os.path.join(self.dir, FOLDER, name))

    def test_holds_the_program_its_readme_the_licence_and_the_sample(self):
        zones = [name for name in self.names if name.startswith(FOLDER + "zoneinfo/")]
        self.assertEqual(sorted(set(self.names) - set(zones)),
                         sorted(FOLDER + name for name in ["orvatrace.exe", "MANUAL.txt"] +
                                [name for name, _ in TEXTS]))
        # The time zone database: every zone's TZif file, and nothing else.
        self.assertIn(FOLDER + "zoneinfo/Europe/Paris", zones)
        self.assertIn(FOLDER + "zoneinfo/America/Sao_Paulo", zones)
        for name in zones:
            self.assertTrue(self.packed(name[len(FOLDER):]).startswith(b"TZif"), name)
        self.assertFalse(any("/right/" in name or "/posix/" in name for name in zones))
        version = read(os.path.join(ZONEINFO, "tzdata.zi")).split(b"\n")[0].split()[-1]
        self.assertIn(b"tzdata " + version, self.packed("README.txt"))

    def test_the_program_reads_the_zones_beside_it(self):
        folder = os.path.join(self.dir, FOLDER)
        log = os.path.join(folder, "paris.log")
        with open(log, "wb") as f:
            f.write(b"Day 1 Start x\r\n2024-03-31 01:30:00 48.85 2.35 100\r\n"
                    b"2024-06-14 12:00:00 48.85 2.35 100\r\n")
        status, output = cmd_batch(folder, "orvatrace.exe -q -n P -d P -c ff0000ff -w 4 "
                                   "-p 7f00ff00 --time --time-zone=Europe/Paris paris.log paris.kml")
        self.assertEqual(status, 0, output)
        whens = re.findall(rb"<when>([^<]*)</when>", read(os.path.join(folder, "paris.kml")))
        self.assertEqual(whens, [b"2024-03-31T00:30:00Z", b"2024-06-14T10:00:00Z"])

    def test_texts_have_crlf_line_ends(self):
        for name, source in TEXTS:
            with self.subTest(name):
                # The README says which tzdata the zip's zones are.
                version = read(os.path.join(ZONEINFO, "tzdata.zi")).split(b"\n")[0].split()[-1]
                original = read(os.path.join(ROOT, source)).replace(b"@TZDATA_VERSION@", version)
                packed = self.packed(name)
                self.assertEqual(packed.count(b"\n"), packed.count(b"\r\n"))
                self.assertEqual(packed.replace(b"\r\n", b"\n"), original.replace(b"\r\n", b"\n"))

    def test_the_readme_is_plain_text_that_names_what_the_folder_holds(self):
        readme = self.packed("README.txt").decode("ascii")
        for line in readme.splitlines():
            self.assertLessEqual(len(line), 100, line)
        self.assertNotIn("`", readme)
        for name in self.names:
            # The zones' files by their folder.
            if name.startswith(FOLDER + "zoneinfo/"):
                name = FOLDER + "zoneinfo"
            self.assertIn(name[len(FOLDER):], readme)
        for words in ("cmd.exe", "PowerShell", "Name:", "Description:", "Line color",
                      "Line width:", "Line Style Color", "Exit status", "--help"):
            self.assertIn(words, readme)

    def test_the_readmes_command_converts_the_sample_in_the_unzipped_folder(self):
        # The README's own command line, run by Wine's cmd.exe in the folder,
        # makes the document that the sample of the source tree makes.
        readme = self.packed("README.txt").decode().replace("\r\n", "\n")
        command = re.search(r"^  (orvatrace\.exe sample_track\.log .*)$", readme,
                            re.MULTILINE).group(1)
        self.assertEqual(command, "orvatrace.exe sample_track.log sample_track.kml "
                                  "< sample_track.answers")
        folder = os.path.join(self.dir, FOLDER)
        result = subprocess.run([require_tool("wine"), "cmd", "/c", command], cwd=folder,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertNotIn(b"Warning", result.stdout)
        expected = os.path.join(self.dir, "expected.kml")
        with open(os.path.join(ROOT, "examples", "sample_track.answers"), "rb") as answers:
            subprocess.run([require_tool("wine"), self.program,
                            os.path.join(ROOT, "examples", "sample_track.log"), expected],
                           stdin=answers, stdout=subprocess.DEVNULL, check=True, timeout=120)
        document = read(os.path.join(folder, "sample_track.kml"))
        self.assertIn(b"<name>Helsinki rides</name>", document)
        self.assertEqual(document, read(expected))

    def help_options(self):
        """The options that the program's --help lists."""
        if not hasattr(WindowsPackageTest, "listed_options"):
            result = subprocess.run([require_tool("wine"), self.program, "--help"], stdout=subprocess.PIPE,
                                    check=True, timeout=120)
            listed = re.findall(r"^ +(?:(-[a-z]), )?(--[a-z][a-z-]*)", result.stdout.decode(),
                                re.MULTILINE)
            WindowsPackageTest.listed_options = {o for pair in listed for o in pair if o}
        self.assertIn("--altitude-mode", WindowsPackageTest.listed_options)
        return WindowsPackageTest.listed_options

    def readme(self):
        return self.packed("README.txt").decode("ascii").replace("\r\n", "\n")

    def test_the_manual_is_the_manual_page_of_this_version_as_plain_text(self):
        packed = self.packed("MANUAL.txt")
        self.assertEqual(packed.count(b"\n"), packed.count(b"\r\n"))
        self.assertEqual(packed.count(b"\r"), packed.count(b"\r\n"))
        # Plain ASCII, which Notepad shows in any code page: no overstrikes,
        # no escape sequences, no tabs.
        manual = packed.decode("ascii").replace("\r\n", "\n")
        self.assertNotRegex(manual, r"[\x00-\x09\x0b-\x1f\x7f]")
        lines = manual.split("\n")
        for line in lines:
            self.assertLessEqual(len(line), 80, line)
        with open(PAGE, encoding="utf-8") as page:
            heading = re.match(r'\.TH ORVATRACE 1 (\S+) "Orvatrace ([^"]+)"', page.readline())
        date, version = heading.groups()
        self.assertEqual(version, re.sub(r"\.0$", "", VERSION))
        self.assertRegex(lines[0], r"^ORVATRACE\(1\) +User Commands +ORVATRACE\(1\)$")
        footer = [line for line in lines if line.strip()][-1]
        self.assertRegex(footer, r"^Orvatrace %s +%s +ORVATRACE\(1\)$"
                         % (re.escape(version), re.escape(date)))
        # Its NAME line, and every section of the page in the page's order.
        name = page_sections()["NAME"][0].replace("\\-", "-")
        self.assertEqual(name, "orvatrace - convert a GPS track log into a KML document")
        self.assertEqual(lines[lines.index("NAME") + 1].strip(), name)
        self.assertEqual([line for line in lines if re.fullmatch(r"[A-Z][A-Z ]*", line)],
                         list(page_sections()))
        # The rendering of this tree's page, as a terminal shows it.
        rendered = subprocess.run([MANDOC, "-T", "ascii", PAGE], stdout=subprocess.PIPE,
                                  check=True).stdout.decode("ascii")
        self.assertEqual(manual, without_overstrikes(rendered))

    def test_the_manual_tells_every_option_of_the_page_and_of_the_program(self):
        manual = self.packed("MANUAL.txt").decode("ascii")
        options = page_options()
        self.assertTrue({"--kmz", "--kml", "--time", "--altitude-mode", "-n"} <= options, options)
        for option in sorted(options | self.help_options()):
            with self.subTest(option):
                self.assertRegex(manual, mentions(option))

    def test_the_readme_points_to_the_manual_and_to_no_placeholder(self):
        readme = self.readme()
        reading_more = readme.split("\nReading more\n------------\n")[1]
        self.assertRegex(reading_more, r"(?m)^  MANUAL\.txt +the full manual")
        self.assertNotRegex(readme, r"(?i)[\w-]\.example\b|\bexample\.(com|net|org)\b")
        self.assertNotRegex(readme, r"\b(TODO|FIXME|TBD|XXX)\b")

    def test_the_readme_tells_every_option(self):
        readme = self.readme()
        for option in sorted(page_options() | self.help_options() | {"--time=span", "/?"}):
            with self.subTest(option):
                self.assertRegex(readme, mentions(option))

    def test_the_readmes_examples_on_the_sample_make_what_it_says(self):
        # Each command line of the README that converts the sample, run by
        # Wine's cmd.exe in a copy of the unzipped folder: a KMZ for a name
        # that ends in .kmz, a track or a line with its time span for --time,
        # the altitude mode asked for.
        commands = re.findall(r"^  (orvatrace\.exe .*sample_track\.log .*)$", self.readme(),
                              re.MULTILINE)
        start = first_point_time()
        plain = None
        shown = set()
        for number, command in enumerate(commands):
            with self.subTest(command):
                arguments = command.split()
                self.assertEqual(arguments[-4:], ["sample_track.log", arguments[-3],
                                                  "<", "sample_track.answers"])
                options = dict((option + "=").split("=")[:2] for option in arguments[1:-4])
                folder = os.path.join(self.dir, "example-%d" % number)
                shutil.copytree(os.path.join(self.dir, FOLDER), folder)
                status, output = cmd_batch(folder, command)
                self.assertEqual(status, 0, output)
                self.assertNotIn("Warning", output)
                path = os.path.join(folder, arguments[-3])
                kmz = [o for o in arguments if o in ("--kmz", "--kml")][-1:] == ["--kmz"] or (
                    arguments[-3].lower().endswith(".kmz") and "--kml" not in options)
                self.assertEqual(read(path).startswith(b"PK\x03\x04"), kmz)
                document = kml_of(path)
                root = ElementTree.fromstring(document)
                self.assertEqual(elements(root, "name")[0].text, "Helsinki rides")
                placemarks = elements(root, "Placemark")
                self.assertEqual(len(placemarks), 3)
                mode = options.get("--altitude-mode")
                for placemark in placemarks:
                    modes = [e.text for e in elements(placemark, "altitudeMode")]
                    self.assertEqual(modes, [mode] if mode else [])
                if "--time" in options:
                    offset = re.fullmatch(r"([+-])(\d\d):(\d\d)", options["--utc-offset"])
                    shift = datetime.timedelta(hours=int(offset[2]), minutes=int(offset[3]))
                    utc = start - shift if offset[1] == "+" else start + shift
                    first = utc.strftime("%Y-%m-%dT%H:%M:%SZ")
                    track = options["--time"] in ("", "track")
                    self.assertEqual(len(elements(placemarks[0], "Track")), int(track))
                    self.assertEqual(len(elements(placemarks[0], "LineString")), int(not track))
                    if track:
                        self.assertEqual(elements(placemarks[0], "when")[0].text, first)
                    else:
                        self.assertEqual(elements(placemarks[0], "begin")[0].text, first)
                    shown.add("--time" if track else "--time=span")
                else:
                    self.assertEqual(elements(root, "TimeSpan"), [])
                    self.assertEqual(elements(root, "when"), [])
                if not mode and "--time" not in options:
                    # The KML of a KMZ is the plain document, byte for byte.
                    plain = plain or document
                    self.assertEqual(document, plain)
                shown.update(["KMZ"] * kmz + ["--altitude-mode"] * bool(mode))
        self.assertEqual(shown, {"KMZ", "--time", "--time=span", "--altitude-mode"})

    def test_the_readmes_time_format_example_reads_its_dates(self):
        # The README's --time-format command line, run by Wine's cmd.exe in a
        # .bat file as the README writes it there, on the sample log whose
        # labels are written in its format: the times of the sample.
        readme = self.readme()
        command = re.search(r"^  (orvatrace\.exe .*--time-format=.*)$", readme,
                            re.MULTILINE).group(1)
        quoted = re.search(r'--time-format="([^"]*)"', command)
        self.assertIsNotNone(quoted, "cmd.exe takes a format with a space in double quotes")
        self.assertIn(quoted.group(0).replace("%", "%%"), readme)
        log, document = command.split()[-2:]
        folder = os.path.join(self.dir, "time-format")
        shutil.copytree(os.path.join(self.dir, FOLDER), folder)
        with open(os.path.join(folder, "sample_track.log"), encoding="utf-8") as sample, \
                open(os.path.join(folder, log), "w", encoding="utf-8", newline="\r\n") as out:
            for line in sample:
                fields = line.split()
                labels = datetime.datetime.strptime(" ".join(fields[:2]), "%Y-%m-%d %H:%M:%S")
                out.write(" ".join([labels.strftime(quoted.group(1))] + fields[2:]) + "\n")
        self.assertIn("/", read(os.path.join(folder, log)).decode().split()[0])
        status, output = cmd_batch(folder, command + " < sample_track.answers")
        self.assertEqual(status, 0, output)
        expected = os.path.join(folder, "expected.kml")
        with open(os.path.join(folder, "sample_track.answers"), "rb") as answers:
            subprocess.run([require_tool("wine"), self.program, "--time", "sample_track.log", expected],
                           cwd=folder, stdin=answers, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, check=True, timeout=120)
        times = [[e.text for e in elements(ElementTree.parse(path).getroot(), "when")]
                 for path in (os.path.join(folder, document), expected)]
        self.assertEqual(times[0][0], first_point_time().strftime("%Y-%m-%dT%H:%M:%SZ"))
        self.assertEqual(times[0], times[1])

    def test_packed_the_same_every_time_with_the_last_commits_time(self):
        # Packed twice more, in other time zones: the same bytes as the
        # build's zip, every entry and the program's link time at the
        # commit's time (or SOURCE_DATE_EPOCH's).
        if os.environ.get("SOURCE_DATE_EPOCH"):
            seconds = int(os.environ["SOURCE_DATE_EPOCH"])
        elif os.path.exists(os.path.join(ROOT, ".git")):
            seconds = int(subprocess.run(["git", "-C", ROOT, "log", "-1", "--format=%ct"],
                                         stdout=subprocess.PIPE, check=True).stdout)
        else:
            raise AssertionError("the source tree has no commit and SOURCE_DATE_EPOCH is not set")
        for zone in ("UTC", "Pacific/Auckland", "America/St_Johns"):
            with self.subTest(zone):
                again = os.path.join(self.dir, "again", os.path.basename(ZIP))
                os.makedirs(os.path.dirname(again), exist_ok=True)
                subprocess.run([sys.executable, os.path.join(ROOT, "cmake", "windows_zip.py"), ROOT,
                                STRIP, MANDOC, PROGRAM, ZONEINFO, again],
                               env=dict(os.environ, TZ=zone), check=True)
                self.assertEqual(read(again), read(ZIP))
        with zipfile.ZipFile(ZIP) as z:
            times = {entry.date_time for entry in z.infolist()}
        # A zip entry's time counts in two seconds.
        self.assertEqual(times, {time.gmtime(seconds - seconds % 2)[:6]})
        program = read(self.program)
        header = int.from_bytes(program[0x3c:0x40], "little")
        self.assertEqual(program[header:header + 4], b"PE\0\0")
        self.assertEqual(int.from_bytes(program[header + 8:header + 12], "little"), seconds)

    def test_a_stripped_static_console_program(self):
        headers = subprocess.run([require_tool("i686-w64-mingw32-objdump"), "-p", "-h", self.program],
                                 check=True, stdout=subprocess.PIPE).stdout.decode()
        self.assertIn("(PE32)", headers)
        self.assertIn("(Windows CUI)", headers)
        self.assertNotIn(".debug", headers)
        dlls = sorted(line.split(":")[1].strip().lower() for line in headers.splitlines()
                      if "DLL Name:" in line)
        self.assertEqual(dlls, ["kernel32.dll", "msvcrt.dll"])
        symbols = subprocess.run([require_tool("i686-w64-mingw32-objdump"), "-t", self.program],
                                 check=True, stdout=subprocess.PIPE).stdout.decode()
        self.assertIn("no symbols", symbols)

    def test_version_resource(self):
        resource = subprocess.run([require_tool("wrestool"), "-x", "--raw", "--type=16", self.program],
                                  check=True, stdout=subprocess.PIPE).stdout
        strings = version_strings(resource)
        self.assertEqual(strings["ProductName"], "Orvatrace")
        self.assertEqual(strings["ProductVersion"], VERSION)
        self.assertEqual(strings["FileVersion"], VERSION)
        self.assertEqual(strings["OriginalFilename"], "orvatrace.exe")
        self.assertIn("KML", strings["FileDescription"])
        self.assertIn("MIT", strings["LegalCopyright"])

    def test_manifest(self):
        manifest = subprocess.run([require_tool("wrestool"), "-x", "--raw", "--type=24", self.program],
                                  check=True, stdout=subprocess.PIPE).stdout
        root = ElementTree.fromstring(manifest)
        levels = [e.get("level") for e in root.iter()
                  if e.tag.endswith("}requestedExecutionLevel")]
        self.assertEqual(levels, ["asInvoker"])
        identity = next(e for e in root.iter() if e.tag.endswith("}assemblyIdentity"))
        self.assertEqual(identity.get("version"), VERSION + ".0")

    def test_the_program_in_it_converts_a_log(self):
        fixtures = os.path.join(HERE, "fixtures")
        log = os.path.join(fixtures, "two_paths.log")
        document = os.path.join(self.dir, "two_paths.kml")
        with open(os.path.join(fixtures, "two_paths.answers"), "rb") as answers:
            result = subprocess.run([require_tool("wine"), self.program, log, document], stdin=answers,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        expected = read(os.path.join(fixtures, "two_paths.kml")).replace(b"\n", b"\r\n")
        self.assertEqual(read(document), expected)


if __name__ == "__main__":
    if not MANDOC:
        sys.exit("usage: windows_package_test.py ZIP VERSION STRIP PROGRAM MANDOC")
    required_tool.main(argv=sys.argv[:1])
