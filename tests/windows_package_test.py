#!/usr/bin/env python3
"""Checks the zip for Windows users: what it holds, that the program in it
runs (under Wine) and that Windows can read its version and manifest.

Arguments: the zip and the version it is made for.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
ZIP, VERSION = (sys.argv[1:3] + ["", ""])[:2]
FOLDER = "orvatrace-%s-win32/" % VERSION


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

    def test_holds_the_program_the_readme_and_the_licence(self):
        self.assertEqual(self.names, sorted(FOLDER + name for name in
                                            ("orvatrace.exe", "README.txt", "LICENSE.txt")))

    def test_texts_have_crlf_line_ends(self):
        for name, source in (("README.txt", "README.md"), ("LICENSE.txt", "LICENSE")):
            with self.subTest(name):
                original = read(os.path.join(ROOT, source))
                packed = self.packed(name)
                self.assertEqual(packed.count(b"\n"), packed.count(b"\r\n"))
                self.assertEqual(packed.replace(b"\r\n", b"\n"), original.replace(b"\r\n", b"\n"))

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
    if not ZIP:
        sys.exit("usage: windows_package_test.py ZIP VERSION")
    unittest.main(argv=sys.argv[:1], verbosity=2)
