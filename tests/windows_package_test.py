#!/usr/bin/env python3
"""Checks the zip for Windows users: what it holds, that the program in it
converts its sample as its README says (under Wine), that Windows can read
its version and manifest, and that it is packed the same every time.

Arguments: the zip, the version it is made for, and the strip program and
the program it is packed with.
"""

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

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
ZIP, VERSION, STRIP, PROGRAM = (sys.argv[1:5] + [""] * 4)[:4]
FOLDER = "orvatrace-%s-win32/" % VERSION
# The texts of the zip and the files of the source tree they are made from.
TEXTS = (("README.txt", "doc/README-windows.txt"), ("LICENSE.txt", "LICENSE"),
         ("sample_track.log", "examples/sample_track.log"),
         ("sample_track.answers", "examples/sample_track.answers"))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def tool(name):
    path = shutil.which(name)
    if not path:
        raise AssertionError("%s is missing; .ci/run installs it" % name)
    return path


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
        self.assertEqual(self.names, sorted(FOLDER + name for name in
                                            ["orvatrace.exe"] + [name for name, _ in TEXTS]))

    def test_texts_have_crlf_line_ends(self):
        for name, source in TEXTS:
            with self.subTest(name):
                original = read(os.path.join(ROOT, source))
                packed = self.packed(name)
                self.assertEqual(packed.count(b"\n"), packed.count(b"\r\n"))
                self.assertEqual(packed.replace(b"\r\n", b"\n"), original.replace(b"\r\n", b"\n"))

    def test_the_readme_is_plain_text_that_names_what_the_folder_holds(self):
        readme = self.packed("README.txt").decode("ascii")
        for line in readme.splitlines():
            self.assertLessEqual(len(line), 100, line)
        self.assertNotIn("`", readme)
        for name in self.names:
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
        result = subprocess.run([tool("wine"), "cmd", "/c", command], cwd=folder,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertNotIn(b"Warning", result.stdout)
        expected = os.path.join(self.dir, "expected.kml")
        with open(os.path.join(ROOT, "examples", "sample_track.answers"), "rb") as answers:
            subprocess.run([tool("wine"), self.program,
                            os.path.join(ROOT, "examples", "sample_track.log"), expected],
                           stdin=answers, stdout=subprocess.DEVNULL, check=True, timeout=120)
        document = read(os.path.join(folder, "sample_track.kml"))
        self.assertIn(b"<name>Helsinki rides</name>", document)
        self.assertEqual(document, read(expected))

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
                                STRIP, PROGRAM, again], env=dict(os.environ, TZ=zone), check=True)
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
        headers = subprocess.run([tool("i686-w64-mingw32-objdump"), "-p", "-h", self.program],
                                 check=True, stdout=subprocess.PIPE).stdout.decode()
        self.assertIn("(PE32)", headers)
        self.assertIn("(Windows CUI)", headers)
        self.assertNotIn(".debug", headers)
        dlls = sorted(line.split(":")[1].strip().lower() for line in headers.splitlines()
                      if "DLL Name:" in line)
        self.assertEqual(dlls, ["kernel32.dll", "msvcrt.dll"])
        symbols = subprocess.run([tool("i686-w64-mingw32-objdump"), "-t", self.program],
                                 check=True, stdout=subprocess.PIPE).stdout.decode()
        self.assertIn("no symbols", symbols)

    def test_version_resource(self):
        resource = subprocess.run([tool("wrestool"), "-x", "--raw", "--type=16", self.program],
                                  check=True, stdout=subprocess.PIPE).stdout
        strings = version_strings(resource)
        self.assertEqual(strings["ProductName"], "Orvatrace")
        self.assertEqual(strings["ProductVersion"], VERSION)
        self.assertEqual(strings["FileVersion"], VERSION)
        self.assertEqual(strings["OriginalFilename"], "orvatrace.exe")
        self.assertIn("KML", strings["FileDescription"])
        self.assertIn("MIT", strings["LegalCopyright"])

    def test_manifest(self):
        manifest = subprocess.run([tool("wrestool"), "-x", "--raw", "--type=24", self.program],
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
            result = subprocess.run([tool("wine"), self.program, log, document], stdin=answers,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        expected = read(os.path.join(fixtures, "two_paths.kml")).replace(b"\n", b"\r\n")
        self.assertEqual(read(document), expected)


if __name__ == "__main__":
    if not PROGRAM:
        sys.exit("usage: windows_package_test.py ZIP VERSION STRIP PROGRAM")
    required_tool.main(argv=sys.argv[:1])
