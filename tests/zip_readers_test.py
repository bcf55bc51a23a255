#!/usr/bin/env python3
"""Has other programs read archives deflated in pieces on several threads:
Python's zipfile, unzip, bsdtar, 7-Zip and GDAL (its /vsizip/ and its LIBKML
driver), including a ZIP64 archive whose entry passes 4 GiB.

Usage: zip_readers_test.py ZIP_PIECES [big]

ZIP_PIECES is the tool that writes the archives; with `big` the archive of
more than 4 GiB of text is read too. A reader that is not installed skips
its test only in a partial run (ORVATRACE_PARTIAL=1); otherwise that is a
failure.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

import required_tool
from required_tool import applies_only, require_tool

HERE = os.path.dirname(os.path.abspath(__file__))
ZIP_PIECES = ""
DOCUMENT = os.path.join(HERE, "fixtures", "two_paths.kml")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def run(command):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=False)


class ReaderTestCase(unittest.TestCase):
    def assertReaderSays(self, command, expected):
        """A reader's command ends well and says `expected` among what it
        says, which is returned."""
        done = run(command)
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertIn(expected, done.stdout)
        return done.stdout


class Readers(ReaderTestCase):
    """Each reader opens the archive of a document, written in pieces of 100
    bytes by four threads, with ZIP64 records as needed (none) and always."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="orvatrace-zip-")
        self.addCleanup(shutil.rmtree, self.folder)
        self.text = read(DOCUMENT)
        self.archives = {}
        for zip64 in (False, True):
            archive = os.path.join(self.folder, "zip64.kmz" if zip64 else "plain.kmz")
            subprocess.run([ZIP_PIECES, DOCUMENT, archive, "100", "4", "5", "1"] +
                           (["zip64"] if zip64 else []), check=True)
            self.archives[zip64] = archive

    def each_archive(self):
        for zip64, archive in self.archives.items():
            with self.subTest(zip64=zip64):
                yield zip64, archive

    def test_python_zipfile(self):
        for _, archive in self.each_archive():
            with zipfile.ZipFile(archive) as z:
                self.assertIsNone(z.testzip())
                [entry] = z.infolist()
                self.assertEqual(entry.filename, "doc.kml")
                self.assertEqual(entry.compress_type, zipfile.ZIP_DEFLATED)
                self.assertEqual(entry.date_time, (1980, 1, 1, 0, 0, 0))
                self.assertEqual(z.read(entry), self.text)

    def test_unzip(self):
        unzip = require_tool("unzip")
        for _, archive in self.each_archive():
            self.assertReaderSays([unzip, "-t", archive], b"No errors detected")
            self.assertEqual(run([unzip, "-p", archive, "doc.kml"]).stdout, self.text)

    def test_bsdtar(self):
        bsdtar = require_tool("bsdtar")
        for _, archive in self.each_archive():
            extracted = subprocess.run([bsdtar, "-xOf", archive], capture_output=True)
            self.assertEqual(extracted.returncode, 0, extracted.stderr)
            self.assertEqual(extracted.stdout, self.text)

    def test_7z(self):
        seven = require_tool("7z")
        for _, archive in self.each_archive():
            self.assertReaderSays([seven, "t", archive], b"Everything is Ok")
            self.assertEqual(subprocess.run([seven, "x", "-so", archive],
                                            capture_output=True).stdout, self.text)

    def test_gdal(self):
        ogrinfo = require_tool("ogrinfo")
        # GDAL's own ZIP reader, and its LIBKML driver, which opens a KMZ
        # through the ZIP reader of libkml: that one knows no ZIP64.
        for zip64, archive in self.each_archive():
            sources = ["/vsizip/%s/doc.kml" % archive] + ([] if zip64 else [archive])
            for source in sources:
                listed = self.assertReaderSays([ogrinfo, "-ro", "-al", "-so", source],
                                               b"using driver `LIBKML' successful")
                self.assertIn(b"Feature Count: 2", listed)


@applies_only("big" in sys.argv[2:], "the archive of more than 4 GiB is asked for by `big`")
class Zip64Archive(ReaderTestCase):
    """An entry of more than 4 GiB of text, deflated by eight threads, which
    only the ZIP64 records can tell the size of."""

    TEXT_SIZE = 4400 * 10 ** 6

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="orvatrace-zip64-")
        text = os.path.join(cls.folder, "line.txt")
        with open(text, "wb") as f:
            f.write(b"          12.3456789,47.1234567,420.5\n" * 25 + b"x" * 50)
        cls.archive = os.path.join(cls.folder, "big.kmz")
        subprocess.run([ZIP_PIECES, text, cls.archive, str(786432), "8", "1",
                        str(cls.TEXT_SIZE // 1000)], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder)

    def test_python_zipfile_reads_every_byte(self):
        with zipfile.ZipFile(self.archive) as z:
            [entry] = z.infolist()
            self.assertEqual(entry.file_size, self.TEXT_SIZE)
            read_size = 0
            # Reading to the end checks the CRC-32.
            with z.open(entry) as f:
                while chunk := f.read(1 << 24):
                    read_size += len(chunk)
            self.assertEqual(read_size, self.TEXT_SIZE)

    def test_7z(self):
        said = self.assertReaderSays([require_tool("7z"), "t", self.archive], b"Everything is Ok")
        self.assertIn(b"Size:       %d" % self.TEXT_SIZE, said)


if __name__ == "__main__":
    ZIP_PIECES = os.path.abspath(sys.argv[1])
    required_tool.main(argv=sys.argv[:1])
