#!/usr/bin/env python3
"""Has other programs read archives deflated in pieces on several threads:
Python's zipfile, unzip, bsdtar, 7-Zip and GDAL (its /vsizip/ and its LIBKML
driver), including a ZIP64 archive whose entry passes 4 GiB; and has bsdtar
and a reader of the local headers read them front to back through a pipe,
as a reader of a stream must, without the central directory; and has
Java's ZipInputStream and Info-ZIP's funzip, which take the descriptor's
width from the entry's size, read through a pipe the archive of an entry
promised below 4 GiB, and ZipInputStream the one past it.

Usage: zip_readers_test.py ZIP_PIECES [big]

ZIP_PIECES is the tool that writes the archives; with `big` the archive of
more than 4 GiB of text is read too. A reader that is not installed skips
its test only in a partial run (ORVATRACE_PARTIAL=1); otherwise that is a
failure.
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import unittest
import zipfile
import zlib

import required_tool
from required_tool import applies_only, require_tool

HERE = os.path.dirname(os.path.abspath(__file__))
ZIP_PIECES = ""
DOCUMENT = os.path.join(HERE, "fixtures", "two_paths.kml")
ZIP_STREAM_READER = os.path.join(HERE, "readers", "ZipStreamReader.java")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def run(command):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=False)


def text_of(text):
    """The length and CRC-32 of some text, which tell it from another."""
    return len(text), zlib.crc32(text)


CHUNK = 1 << 22


def extracted(command, piped=None):
    """Runs `command`, with the archive `piped`, if any, on its standard
    input through a pipe, which it cannot seek in; returns its exit status,
    the length and CRC-32 of what it wrote to standard output, and what it
    said on standard error."""
    with tempfile.TemporaryFile() as errors, \
            subprocess.Popen(command, stdin=subprocess.PIPE if piped else subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=errors) as reader:
        def feed():
            try:
                with open(piped, "rb") as f:
                    while chunk := f.read(CHUNK):
                        reader.stdin.write(chunk)
                reader.stdin.close()
            except BrokenPipeError:
                pass
        feeder = threading.Thread(target=feed)
        if piped:
            feeder.start()
        size, crc = 0, 0
        while chunk := reader.stdout.read(CHUNK):
            size, crc = size + len(chunk), zlib.crc32(chunk, crc)
        if piped:
            feeder.join()
        reader.wait()
        errors.seek(0)
        return reader.returncode, (size, crc), errors.read()


class StreamReader:
    """Bytes read from a stream as they are needed, never sought."""

    def __init__(self, stream):
        self.stream = stream
        self.waiting = b""

    def some(self):
        """The next bytes, as many as come at once; b"" at the end."""
        taken, self.waiting = self.waiting or self.stream.read(CHUNK), b""
        return taken

    def take(self, size):
        """The next `size` bytes, which must be there."""
        while len(self.waiting) < size:
            more = self.stream.read(CHUNK)
            if not more:
                raise AssertionError("the archive ends within a record")
            self.waiting += more
        taken, self.waiting = self.waiting[:size], self.waiting[size:]
        return taken

    def put_back(self, data):
        self.waiting = data + self.waiting


def read_streamed(stream):
    """Reads the first entry of a ZIP archive front to back from `stream`,
    as a reader of a pipe must: its local header, its deflated data to the
    end of the last block, and its data descriptor, whose sizes are of 8
    bytes when the local header has a ZIP64 extra field and of 4 when it
    has none (APPNOTE 4.3.9.2), which must then hold the CRC-32 and sizes
    of what was read, and be followed by the central directory. Returns the
    entry's name, whether its local header has the ZIP64 extra field, and
    the length and CRC-32 of its text."""
    reader = StreamReader(stream)
    (signature, _, flags, method, _, _, _, _, _, name_size,
     extra_size) = struct.unpack("<IHHHHHIIIHH", reader.take(30))
    if signature != 0x04034b50 or method != 8 or not flags & 8:
        raise AssertionError("not a deflated entry with a data descriptor")
    name = reader.take(name_size).decode()
    extra = reader.take(extra_size)
    zip64 = False
    while extra:
        field_id, field_size = struct.unpack("<HH", extra[:4])
        zip64 = zip64 or field_id == 0x0001
        extra = extra[4 + field_size:]

    inflater = zlib.decompressobj(-zlib.MAX_WBITS)
    size, crc, fed = 0, 0, 0
    while not inflater.eof:
        compressed = reader.some()
        if not compressed:
            raise AssertionError("the archive ends within the entry's data")
        fed += len(compressed)
        while compressed and not inflater.eof:
            text = inflater.decompress(compressed, CHUNK)
            size, crc = size + len(text), zlib.crc32(text, crc)
            compressed = inflater.unconsumed_tail
    reader.put_back(inflater.unused_data)
    compressed_size = fed - len(inflater.unused_data)

    width = 8 if zip64 else 4
    described = reader.take(4)
    if described == b"PK\7\x08":
        described = reader.take(4)
    described += reader.take(2 * width)
    described_crc, described_compressed, described_size = struct.unpack(
        "<IQQ" if zip64 else "<III", described)
    if (described_crc, described_compressed, described_size) != (crc, compressed_size, size):
        raise AssertionError("the descriptor says %s of an entry of %s" % (
            (described_crc, described_compressed, described_size), (crc, compressed_size, size)))
    if reader.take(4) != b"PK\1\2":
        raise AssertionError("no central directory after the entry")
    return name, zip64, (size, crc)


def read_streamed_through_a_pipe(archive):
    """read_streamed of `archive` as `cat` writes it into a pipe."""
    with subprocess.Popen(["cat", archive], stdout=subprocess.PIPE) as cat:
        entry = read_streamed(cat.stdout)
        cat.stdout.close()
    return entry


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
    bytes by four threads: its entry promised below 4 GiB ("small"), or of
    any size, ZIP64 from its local header on, with the central directory's
    ZIP64 records as needed (none, "any") and always ("zip64")."""

    FORMS = {"small": ["small"], "any": [], "zip64": ["zip64"]}

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="orvatrace-zip-")
        self.addCleanup(shutil.rmtree, self.folder)
        self.text = read(DOCUMENT)
        self.archives = {}
        for form, arguments in self.FORMS.items():
            archive = os.path.join(self.folder, form + ".kmz")
            subprocess.run([ZIP_PIECES, DOCUMENT, archive, "100", "4", "5", "1"] + arguments,
                           check=True)
            self.archives[form] = archive

    def each_archive(self):
        for form, archive in self.archives.items():
            with self.subTest(form=form):
                yield form, archive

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

    def test_bsdtar_through_a_pipe(self):
        # With no central directory to read, bsdtar takes the sizes from the
        # data descriptor, as wide as the local header says.
        bsdtar = require_tool("bsdtar")
        for _, archive in self.each_archive():
            self.assertEqual(extracted([bsdtar, "-xOf", "-"], piped=archive),
                             (0, text_of(self.text), b""))

    def test_local_headers_read_front_to_back(self):
        for form, archive in self.each_archive():
            self.assertEqual(read_streamed_through_a_pipe(archive),
                             ("doc.kml", form != "small", text_of(self.text)))

    def test_readers_that_size_the_descriptor_by_the_entry(self):
        # They take the descriptor's sizes for 4 bytes below 4 GiB, as the
        # archive of an entry promised below it has them.
        for tool, command in (("java", [require_tool("java"), ZIP_STREAM_READER]),
                              ("funzip", [require_tool("funzip")])):
            with self.subTest(tool=tool):
                self.assertEqual(extracted(command, piped=self.archives["small"])[:2],
                                 (0, text_of(self.text)))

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
        for form, archive in self.each_archive():
            sources = ["/vsizip/%s/doc.kml" % archive] + ([] if form == "zip64" else [archive])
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

    def entry_text(self):
        """The length and CRC-32 of the entry's text, as zipfile reads them
        from the central directory."""
        with zipfile.ZipFile(self.archive) as z:
            [entry] = z.infolist()
            return entry.file_size, entry.CRC

    def test_bsdtar_from_the_file_and_through_a_pipe(self):
        # From the file bsdtar reads the central directory; through a pipe,
        # the data descriptor, which it must read with 8-byte sizes.
        bsdtar = require_tool("bsdtar")
        for source, command, piped in (("file", [bsdtar, "-xOf", self.archive], None),
                                       ("pipe", [bsdtar, "-xOf", "-"], self.archive)):
            with self.subTest(source=source):
                self.assertEqual(extracted(command, piped), (0, self.entry_text(), b""))

    def test_local_headers_read_front_to_back(self):
        self.assertEqual(read_streamed_through_a_pipe(self.archive),
                         ("doc.kml", True, self.entry_text()))

    def test_java_through_a_pipe(self):
        # Past 4 GiB ZipInputStream takes the descriptor's sizes for 8 bytes,
        # as an entry of any size has them.
        self.assertEqual(extracted([require_tool("java"), ZIP_STREAM_READER], self.archive),
                         (0, self.entry_text(), b"doc.kml\n"))


if __name__ == "__main__":
    ZIP_PIECES = os.path.abspath(sys.argv[1])
    required_tool.main(argv=sys.argv[:1])
