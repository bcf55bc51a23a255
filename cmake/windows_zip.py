#!/usr/bin/env python3
"""Packs the zip for Windows users: the stripped program, its own README,
the manual page as plain text (MANUAL.txt, rendered by mandoc), the licence
and the sample log with its answers, in a folder named as the zip, the texts
with CR LF line ends, as Notepad expects; and the time zone database that
--time-zone reads, Windows having none of TZif files: the zone files of
ZONEINFO (Debian's tzdata, whose data is in the public domain) in the
folder's zoneinfo, its version in the README.

Usage: windows_zip.py SOURCE_TREE STRIP MANDOC PROGRAM ZONEINFO ZIP
       windows_zip.py --zoneinfo ZONEINFO FOLDER
The second form copies the zone files alone into FOLDER, as the zip holds
them: beside the program that the tests run.

The zip is the same, byte for byte, from every build of one commit: its
entries come in a fixed order, each with one fixed time (also the stripped
program's own link time) and a fixed mode, and nothing of the machine (no
owner, no access or change time, no time zone). The time is
SOURCE_DATE_EPOCH if it is set, else that of SOURCE_TREE's last commit,
else that of the newest entry of its debian/changelog.
"""

import email.utils
import os
import re
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

# Each entry's name in the folder and the file of the source tree it holds;
# the program comes first, and the manual, rendered, after the README.
TEXTS = (("README.txt", "doc/README-windows.txt"),
         ("LICENSE.txt", "LICENSE"),
         ("sample_track.log", "examples/sample_track.log"),
         ("sample_track.answers", "examples/sample_track.answers"))

# The earliest time a zip entry can hold.
EARLIEST = 315532800  # 1980-01-01 00:00:00 UTC


def fixed_time(source_tree):
    if os.environ.get("SOURCE_DATE_EPOCH"):
        return int(os.environ["SOURCE_DATE_EPOCH"])
    # Only the source tree's own history: an unpacked source inside some
    # other checkout has no commit of its own.
    if os.path.exists(os.path.join(source_tree, ".git")):
        try:
            return int(subprocess.run(["git", "-C", source_tree, "log", "-1", "--format=%ct"],
                                      stdout=subprocess.PIPE, check=True).stdout)
        except (OSError, ValueError, subprocess.CalledProcessError):
            pass
    with open(os.path.join(source_tree, "debian", "changelog"), encoding="utf-8") as changelog:
        for line in changelog:
            if line.startswith(" -- "):
                return int(email.utils.parsedate_to_datetime(line.split(">", 1)[1]).timestamp())
    sys.exit("windows_zip.py: no time for the entries; set SOURCE_DATE_EPOCH")


def stripped(strip, program, seconds):
    """The program without its symbols; strip writes SOURCE_DATE_EPOCH as
    its link time, where it would write the current time."""
    with tempfile.TemporaryDirectory() as folder:
        output = os.path.join(folder, "orvatrace.exe")
        subprocess.run([strip, "-o", output, program], check=True,
                       env=dict(os.environ, SOURCE_DATE_EPOCH=str(seconds)))
        with open(output, "rb") as f:
            return f.read()


def crlf(text):
    return text.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def manual(mandoc, page):
    """The manual page as plain ASCII text, which Notepad shows in any code
    page: mandoc's terminal rendering without the overstrikes (a character,
    a backspace and the character again for bold, an underscore and a
    backspace before it for italics) that only a terminal's pager shows."""
    text = subprocess.run([mandoc, "-T", "ascii", page], stdout=subprocess.PIPE,
                          check=True).stdout
    return re.sub(rb"[^\x08]\x08", b"", text)


def zone_files(database):
    """The TZif files of the database, by their names in it, in order: not
    those of leap seconds (right/) or their copies (posix/)."""
    files = []
    for folder, subfolders, names in os.walk(database):
        subfolders[:] = sorted(d for d in subfolders
                               if folder != database or d not in ("posix", "right"))
        for name in sorted(names):
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                data = f.read()
            if data.startswith(b"TZif") and name not in ("localtime", "posixrules"):
                files.append((os.path.relpath(path, database).replace(os.sep, "/"), data))
    files.sort()
    if not any(name == "Europe/Paris" for name, _ in files):
        sys.exit("windows_zip.py: %s holds no time zone database" % database)
    return files


def tzdata_version(database):
    try:
        with open(os.path.join(database, "tzdata.zi"), encoding="ascii") as f:
            first = f.readline().split()
    except OSError:
        first = []
    return first[2] if first[:2] == ["#", "version"] and len(first) > 2 else "of unknown version"


def copy_zones(database, folder):
    for name, data in zone_files(database):
        path = os.path.join(folder, *name.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def main(source_tree, strip, mandoc, program, zone_database, zip_path):
    seconds = max(fixed_time(source_tree), EARLIEST)
    folder = os.path.basename(zip_path)[:-len(".zip")]
    texts = [(name, read(os.path.join(source_tree, source))) for name, source in TEXTS]
    version = tzdata_version(zone_database).encode("ascii")
    texts = [(name, text.replace(b"@TZDATA_VERSION@", version))
             for name, text in texts]
    texts.insert(1, ("MANUAL.txt", manual(mandoc, os.path.join(source_tree, "doc", "orvatrace.1"))))
    entries = [("orvatrace.exe", stripped(strip, program, seconds))]
    entries += [(name, crlf(text)) for name, text in texts]
    entries += [("zoneinfo/" + name, data) for name, data in zone_files(zone_database)]
    # The time in the DOS form, which has no zone and counts in two seconds,
    # and whole, in UTC, in the extended timestamp field, which unzip and
    # 7-Zip restore.
    date_time = time.gmtime(seconds)[:6]
    extended_time = b"UT" + struct.pack("<HBI", 5, 1, seconds & 0xFFFFFFFF)
    with zipfile.ZipFile(zip_path + ".part", "w") as archive:
        for name, content in entries:
            entry = zipfile.ZipInfo(folder + "/" + name, date_time)
            entry.create_system = 3  # Unix, whose modes follow
            entry.external_attr = (0o100755 if name.endswith(".exe") else 0o100644) << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.extra = extended_time
            archive.writestr(entry, content, compresslevel=9)
    os.replace(zip_path + ".part", zip_path)


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--zoneinfo":
        copy_zones(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 7 and sys.argv[6].endswith(".zip"):
        main(*sys.argv[1:])
    else:
        sys.exit("usage: windows_zip.py SOURCE_TREE STRIP MANDOC PROGRAM ZONEINFO ZIP\n"
                 "       windows_zip.py --zoneinfo ZONEINFO FOLDER")
