#!/usr/bin/env python3
"""Measures a conversion against the cost of reading and writing the same bytes.

Usage: bench.py PROGRAM WORK_DIR [POINTS]
       bench.py --windows WINDOWS_PROGRAM PLAIN_COPY WINDOWS_PLAIN_COPY PROGRAM WORK_DIR [POINTS]

Writes a deterministic synthetic log of POINTS points (5,000,000 by default)
into WORK_DIR once and reuses it, then prints a table: conversion speed to
/dev/null and to a file, `wc -l` and `cat` on the same log as yardsticks
(each the best of several rounds that run them all in turn), peak resident
memory, and the start-up cost; and the conversion to a KMZ beside `pigz -p 4
-6` compressing the KML document alone, with their sizes, and the same with
`--time`; then `--stats`, `--time-zone` and `--split-gap` beside the same forms without them. A
second table converts logs of other shapes
(records over lines, faulty records, path starts, long fields and labels),
each about as large as the first 32 MB of the log (SHAPE_MB), beside that
part of the log, and the peak memory of the hostile ones in every form of
document (KML, KMZ, --time, --stats --time, and their KMZ). BEFORE, if set, names another build of the program, measured in the
same rounds of the first table and with a table of shapes of its own.

With --windows, the Windows program runs under Wine beside PROGRAM, the
Linux one, in the same rounds, and a table sets their figures side by side
with their ratio, in place of the others. plain_copy, built for each, reads
and copies the log with plain reads and writes: what Wine itself costs. The
documents of both programs must be the same but for their line ends.
"""

import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

RUNS = 11
POINTS_PER_PATH = 20000
ANSWERS = b"Benchmark\nSynthetic log\nff0000ff\n4\n7f00ff00\n"


def write_log(path, points):
    """Writes `points` points in paths of POINTS_PER_PATH, with CR LF line ends.

    Each path is a random walk, as a logger records one: a point a second,
    moving a few metres, the altitude (in hundredths of a metre) changing by
    less than a metre; each path starts somewhere else in Europe."""
    rng = random.Random(20261222)
    temporary = path + ".part"
    with open(temporary, "wb") as f:
        lines = []
        for i in range(points):
            if i % POINTS_PER_PATH == 0:
                path_number = i // POINTS_PER_PATH
                day = b"2026%02d%02d" % (1 + path_number // 28 % 12, 1 + path_number % 28)
                seconds = rng.randrange(6 * 3600, 12 * 3600)
                latitude = 40 + rng.random() * 20
                longitude = -5 + rng.random() * 30
                altitude = rng.randrange(-500, 250000)
                lines.append(b"%s %02d%02d%02d Start 0" % (
                    day, seconds // 3600, seconds // 60 % 60, seconds % 60))
            seconds = (seconds + 1) % 86400
            latitude += (rng.random() - 0.5) * 1e-4
            longitude += (rng.random() - 0.5) * 1.6e-4
            altitude += rng.randrange(-80, 81)
            lines.append(b"%s %02d%02d%02d %.7f %.7f %d" % (
                day, seconds // 3600, seconds // 60 % 60, seconds % 60,
                latitude, longitude, altitude))
            if len(lines) >= 100000:
                f.write(b"\r\n".join(lines) + b"\r\n")
                lines = []
        if lines:
            f.write(b"\r\n".join(lines) + b"\r\n")
    os.replace(temporary, path)


def ensure_log(work_dir, points):
    path = os.path.join(work_dir, "walk_%d.log" % points)
    if not os.path.exists(path):
        print("writing %s ..." % path, file=sys.stderr)
        write_log(path, points)
    return path


def ensure_warm_logs(work_dir, points):
    """The log of `points` points, in the page cache, a log of 10 points for
    the start-up cost, and the size of the first."""
    log = ensure_log(work_dir, points)
    small_log = ensure_log(work_dir, 10)
    os.system("cat %s > /dev/null" % log)
    return log, small_log, os.path.getsize(log)


SHAPE_BYTES = int(os.environ.get("SHAPE_MB", "32")) << 20
SHAPE_RUNS = 5
POINT_LINE = re.compile(rb"^(\S+ \S+ \S+ \S+) (-?\d+)\r$", re.M)


def ordinary_head(log, size):
    """The first lines of `log`, about `size` bytes of them."""
    with open(log, "rb") as f:
        data = f.read(size)
    return data[:data.rfind(b"\n") + 1]


def long_fields(size):
    """Points whose labels and coordinates are near the longest field taken."""
    field = b"7" * ((1 << 20) - 16)
    record = b"a%s b%s %s %s 12345\n" % (field, field, field, field)
    return record * max(1, size // len(record))


def repeated(record, size):
    return record * (size // len(record))


def mebibyte_labels(size):
    """Path starts whose first label is a mebibyte of letters and digits, which
    deflate poorly, each with three points."""
    rng = random.Random(20261225)
    letters = bytes(b"abcdefghijklmnopqrstuvwxyz0123456789"[i % 36] for i in range(256))
    points = b"".join(b"2026-06-14 07:00:0%d 60.1 24.9 100\n" % i for i in range(3))
    starts = []
    for _ in range(max(1, size // (1 << 20))):
        starts.append(rng.randbytes(1 << 20).translate(letters) + b" x Start 0\n" + points)
    return b"".join(starts)


# Each shape of log, made from the ordinary one or of its own records; the
# document of a path start a line is much larger than the log.
SHAPES = [
    ("ordinary", lambda head: head),
    ("one field a line", lambda head: head.replace(b" ", b"\r\n")),
    ("no line feeds", lambda head: head.replace(b"\r\n", b" ")),
    ("every altitude faulty", lambda head: POINT_LINE.sub(rb"\1 nan\r", head)),
    ("tiny faulty records", lambda head: repeated(b"a b c d e\n", len(head))),
    ("a path start a line", lambda head: repeated(b"20260101 120000 Start 0\r\n", len(head))),
    ("fields of a mebibyte", lambda head: long_fields(len(head))),
    ("labels of a mebibyte", lambda head: mebibyte_labels(len(head))),
]

# The shapes whose peak memory is measured in every form of document, and
# those forms: the fields that each thread and the handover between pieces
# keep, with a KMZ's deflaters and a timed document's paths and spools.
MEMORY_SHAPES = ["fields of a mebibyte", "labels of a mebibyte", "a path start a line"]
MEMORY_FORMS = [("KML", []), ("KMZ", ["--kmz"]), ("`--time`", ["--time"]),
                ("`--time` KMZ", ["--time", "--kmz"]), ("`--time=span` KMZ", ["--time=span", "--kmz"]),
                ("`--stats --time`", ["--stats", "--time"]),
                ("`--stats --time` KMZ", ["--stats", "--time", "--kmz"])]
MEMORY_RUNS = 3


def ensure_shapes(work_dir, log):
    size = min(SHAPE_BYTES, os.path.getsize(log))
    head = ordinary_head(log, size)
    paths = []
    for number, (name, make) in enumerate(SHAPES):
        path = os.path.join(work_dir, "shape_%d_%d.log" % (number, len(head)))
        if not os.path.exists(path):
            print("writing %s ..." % path, file=sys.stderr)
            write(path, make(head))
        paths.append((name, path))
    return paths


def write(path, data):
    with open(path + ".part", "wb") as f:
        f.write(data)
    os.replace(path + ".part", path)


def shapes_table(program, work_dir, log):
    """Converts logs of every shape, about the same size, in one run."""
    shapes = ensure_shapes(work_dir, log)
    document = os.path.join(work_dir, "shape.kml")
    sizes = []
    for _, path in shapes:
        measure([program, path, document], stdin_data=ANSWERS, fresh_file=document)
        sizes.append((os.path.getsize(path), os.path.getsize(document)))
    os.remove(document)
    best = best_of_rounds([([program, path, os.devnull], {"stdin_data": ANSWERS})
                           for _, path in shapes], SHAPE_RUNS)
    # Each is judged by the time per byte of its larger side, log or document.
    ordinary_time, _ = best[0]
    ordinary_rate = ordinary_time / max(sizes[0])
    print("| shape | log | document | time | speed | ratio | peak memory |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    for (name, _), (log_size, document_size), (seconds, rss) in zip(shapes, sizes, best):
        ratio = seconds / max(log_size, document_size) / ordinary_rate
        print("| %s | %.1f MB | %.1f MB | %.3f s | %.0f MB/s | %.2f | %.1f MB |" %
              (name, log_size / 1e6, document_size / 1e6, seconds,
               max(log_size, document_size) / seconds / 1e6, ratio, rss / 1024))
    print()
    print("speed and ratio per byte of the larger side, log or document; ratio to the")
    print("ordinary log; goals: ratio at most 4, peak memory at most 16 MB")
    print()
    memory_table(program, work_dir, [(name, path) for name, path in shapes
                                     if name in MEMORY_SHAPES])


def memory_table(program, work_dir, shapes):
    """The peak memory of each shape in every form of document, the largest
    of a few runs."""
    document = os.path.join(work_dir, "shape_memory.doc")
    print("| peak memory | %s |" % " | ".join(name for name, _ in MEMORY_FORMS))
    print("|---|%s" % ("---:|" * len(MEMORY_FORMS)))
    for name, path in shapes:
        peaks = []
        for _, options in MEMORY_FORMS:
            peaks.append(max(measure([program] + options + [path, document], stdin_data=ANSWERS,
                                     fresh_file=document)[2] for _ in range(MEMORY_RUNS)))
        print("| %s | %s |" % (name, " | ".join("%.1f MB" % (rss / 1024) for rss in peaks)))
    os.remove(document)
    print()
    print("the largest of %d runs each; goal: at most 16 MB in every form" % MEMORY_RUNS)


def measure(command, stdin_data=b"", fresh_file=None):
    """Runs `command` once; returns (wall seconds, cpu seconds, peak RSS in KiB).

    `fresh_file`, if given, is removed first, so that every run writes a new
    file rather than emptying the last one. The peak RSS comes from
    /usr/bin/time, which measures the command alone.
    """
    if fresh_file and os.path.exists(fresh_file):
        os.remove(fresh_file)
    with tempfile.NamedTemporaryFile() as rss_file:
        start = time.perf_counter()
        process = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", rss_file.name] + command,
                                   stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        process.stdin.write(stdin_data)
        process.stdin.close()
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.perf_counter() - start
        rss = int(rss_file.read().split()[-1])
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("%s failed with status %d" % (command[0], os.waitstatus_to_exitcode(status)))
    return wall, usage.ru_utime + usage.ru_stime, rss


def best_of_rounds(commands, rounds=RUNS):
    """Runs each (command, options) once a round, `rounds` rounds, so that a
    machine whose speed drifts slows all of them alike; returns the best time
    and the largest peak RSS of each."""
    runs = [[] for _ in commands]
    for _ in range(rounds):
        for i, (command, options) in enumerate(commands):
            runs[i].append(measure(command, **options))
    return [(min(r[0] for r in rs), max(r[2] for r in rs)) for rs in runs]


def main_table(programs, work_dir, points):
    """The conversion of the whole log by each program, measured in the same
    rounds, beside `wc -l` and `cat`."""
    log, small_log, size = ensure_warm_logs(work_dir, points)
    document = os.path.join(work_dir, "bench.kml")
    copy = os.path.join(work_dir, "bench_copy.log")
    kmz = Kmz(programs[0], log, work_dir)
    timed_kmz = Kmz(programs[0], log, work_dir, "--time")
    timed = Timed(programs[0], log, work_dir)
    statistics = OptionCosts(programs[0], log, work_dir, timed)

    commands = [(["wc", "-l", log], {}),
                (["sh", "-c", 'cat "$0" > "$1"', log, copy], {"fresh_file": copy})]
    for program in programs:
        commands += [([program, log, os.devnull], {"stdin_data": ANSWERS}),
                     ([program, log, document], {"stdin_data": ANSWERS, "fresh_file": document})]
    commands += kmz.commands()
    commands += timed_kmz.commands()
    commands += timed.commands()
    commands += statistics.commands()
    results = best_of_rounds(commands)
    statistics_results = results[len(results) - len(statistics.commands()):]
    results = results[:len(results) - len(statistics.commands())]
    (wc, _), (cat, _) = results[:2]
    os.remove(copy)
    os.remove(document)
    timed_results = results[len(results) - len(timed.commands()):]
    kmz_end = len(results) - len(timed.commands()) - len(timed_kmz.commands())
    timed_kmz_results = results[kmz_end:len(results) - len(timed.commands())]
    kmz_results = results[kmz_end - len(kmz.commands()):kmz_end]

    def speed(seconds):
        return "%8.0f MB/s" % (size / seconds / 1e6)

    print("log: %d points, %.1f MB; %d cores; best of %d rounds" %
          (points, size / 1e6, os.cpu_count(), RUNS))
    for number, program in enumerate(programs):
        (to_null, rss), (to_file, _) = results[2 + 2 * number:4 + 2 * number]
        small = [measure([program, small_log, os.devnull], stdin_data=ANSWERS)
                 for _ in range(RUNS)]
        small_cpu = min(run[1] for run in small)
        small_rss = max(run[2] for run in small)
        print()
        if len(programs) > 1:
            print("%s:" % program)
            print()
        print("| measure | time | speed | ratio |")
        print("|---|---:|---:|---:|")
        print("| `wc -l` | %.3f s | %s | |" % (wc, speed(wc)))
        print("| `cat log > file` | %.3f s | %s | |" % (cat, speed(cat)))
        print("| conversion to /dev/null | %.3f s | %s | %.2f x `wc -l` |" %
              (to_null, speed(to_null), to_null / wc))
        print("| conversion to a file | %.3f s | %s | %.2f x `cat` |" %
              (to_file, speed(to_file), to_file / cat))
        print("| peak resident memory, %d points | %.1f MB | | |" % (points, rss / 1024))
        print("| peak resident memory, 10 points | %.1f MB | | |" % (small_rss / 1024))
        print("| process time, 10 points | %.1f ms | | |" % (small_cpu * 1000))
        if number == 0:
            kmz.print_rows(kmz_results, speed)
            timed_kmz.print_rows(timed_kmz_results, speed)
            timed.print_rows(timed_results, to_file)
    print()
    print("goals: conversion to /dev/null at most 4 x `wc -l`, to a file at most 1.5 x `cat`,")
    print("peak resident memory at most 16 MB whatever the size of the log")
    kmz.print_sizes()
    timed_kmz.print_sizes()
    timed.print_goals()
    print()
    print("| measure | time | ratio |")
    print("|---|---:|---:|")
    statistics.print_rows(statistics_results)
    print()
    statistics.print_goals()
    return log


class Kmz:
    """The conversion to a KMZ beside `pigz -p 4 -6` compressing the KML
    document, already written, alone: the KMZ must take no longer, and be at
    most 5 % larger than pigz's output. With `option` (--time), the same for
    that document, measured without a goal."""

    LEVEL = 5  # DeflatedDocument::kLevel

    def __init__(self, program, log, work_dir, option=None):
        self.program, self.log = program, log
        self.options = [option] if option else []
        self.name = " with `%s`" % option if option else ""
        stem = "bench_kmz" + (option or "").replace("-", "_")
        self.document = os.path.join(work_dir, stem + ".kml")
        self.kmz = os.path.join(work_dir, stem + ".kmz")
        self.gzip = os.path.join(work_dir, stem + ".kml.gz")
        self.pigz = shutil.which("pigz")
        if self.pigz is None:
            if os.environ.get("CI") == "true":
                sys.exit("pigz is missing; CI installs it")
            print("pigz is missing: no KMZ rows", file=sys.stderr)
            return
        measure([program] + self.options + [log, self.document], stdin_data=ANSWERS,
                fresh_file=self.document)

    def commands(self):
        if self.pigz is None:
            return []
        return [([self.program] + self.options + [self.log, self.kmz],
                 {"stdin_data": ANSWERS, "fresh_file": self.kmz}),
                (["sh", "-c", '"$0" -p 4 -6 -c "$1" > "$2"', self.pigz, self.document, self.gzip],
                 {"fresh_file": self.gzip})]

    def print_rows(self, results, speed):
        if self.pigz is None:
            return
        (kmz, rss), (pigz, _) = results
        print("| conversion to a KMZ file%s | %.3f s | %s | %.2f x `pigz -p 4 -6` |" %
              (self.name, kmz, speed(kmz), kmz / pigz))
        print("| `pigz -p 4 -6` of the KML document%s | %.3f s | | |" % (self.name, pigz))
        print("| peak resident memory, KMZ%s | %.1f MB | | |" % (self.name, rss / 1024))

    def print_sizes(self):
        if self.pigz is None:
            return
        kml_size = os.path.getsize(self.document)
        kmz_size, gzip_size = os.path.getsize(self.kmz), os.path.getsize(self.gzip)
        same = self.holds_the_document()
        for name in (self.document, self.kmz, self.gzip):
            os.remove(name)
        print("KMZ%s: zlib level %d, %.1f MB, %.3f of the KML document (%.1f MB), %.3f x"
              " `pigz -6`'s %.1f MB" % (self.name, self.LEVEL, kmz_size / 1e6, kmz_size / kml_size,
                                        kml_size / 1e6, kmz_size / gzip_size, gzip_size / 1e6))
        if self.options:
            print("(no goal; each path is deflated whole, by the thread whose turn closed it);"
                  " doc.kml: %s" % ("the KML document" if same else "DIFFERENT"))
        else:
            print("goals: the KMZ conversion at most the time of `pigz -p 4 -6` on the KML"
                  " document,")
            print("the KMZ at most 1.05 x its size; doc.kml: %s" %
                  ("the KML document" if same else "DIFFERENT"))
        if not same:
            sys.exit("the KMZ's doc.kml differs from the KML document")

    def holds_the_document(self):
        """Whether the KMZ's doc.kml is the KML document, compared a chunk at
        a time (reading it to the end checks its CRC-32)."""
        with zipfile.ZipFile(self.kmz) as z, z.open("doc.kml") as entry, \
                open(self.document, "rb") as document:
            while True:
                chunk = entry.read(1 << 24)
                if chunk != document.read(len(chunk)):
                    return False
                if not chunk:
                    return document.read(1) == b""


class Timed:
    """The conversion with --time, judged by its time per byte of its own
    document against the default conversion's per byte of its own, to a file
    in the same rounds; and its peak memory on a log that is one path of all
    the points."""

    def __init__(self, program, log, work_dir):
        self.program, self.log, self.work_dir = program, log, work_dir
        self.document = os.path.join(work_dir, "bench_time.kml")
        self.plain = os.path.join(work_dir, "bench_plain.kml")
        measure([program, log, self.plain], stdin_data=ANSWERS, fresh_file=self.plain)
        measure([program, "--time", log, self.document], stdin_data=ANSWERS,
                fresh_file=self.document)
        self.plain_size = os.path.getsize(self.plain)
        self.size = os.path.getsize(self.document)
        os.remove(self.plain)

    def commands(self):
        return [([self.program, "--time", self.log, self.document],
                 {"stdin_data": ANSWERS, "fresh_file": self.document})]

    def print_rows(self, results, plain_seconds):
        (seconds, rss), = results
        ratio = (seconds / self.size) / (plain_seconds / self.plain_size)
        print("| conversion to a file with `--time` | %.3f s | %8.0f MB/s of document | "
              "%.2f x per byte of the default's |" % (seconds, self.size / seconds / 1e6, ratio))
        print("| peak resident memory, `--time` | %.1f MB | | |" % (rss / 1024))
        one_path = self.one_path_log()
        _, _, one_path_rss = measure([self.program, "--time", one_path, self.document],
                                     stdin_data=ANSWERS, fresh_file=self.document)
        os.remove(self.document)
        print("| peak resident memory, `--time`, one path of every point | %.1f MB | | |" %
              (one_path_rss / 1024))

    def one_path_log(self):
        """The log with its path starts but the first left out."""
        path = self.log[:-len(".log")] + "_one_path.log"
        if not os.path.exists(path):
            print("writing %s ..." % path, file=sys.stderr)
            with open(self.log, "rb") as source, open(path + ".part", "wb") as target:
                first = True
                for line in source:
                    if b" Start " in line:
                        if not first:
                            continue
                        first = False
                    target.write(line)
            os.replace(path + ".part", path)
        return path

    def print_goals(self):
        print("--time: documents of %.1f MB (default) and %.1f MB; goals: at most 1.5 x the"
              % (self.plain_size / 1e6, self.size / 1e6))
        print("default's time per byte of document, peak memory at most 16 MB, also for one path")


class OptionCosts:
    """Options beside the same form without them, in the same rounds:
    `--stats --time` beside `--time`, and `--stats` alone, whose paths wait
    in the spool as a span's do, beside `--time=span`; a time zone's rules
    beside one offset; paths split at gaps, whose points wait in the spool
    as a span's do, beside `--time=span`; and the peak memory of `--stats
    --time` on a log that is one path."""

    PAIRS = [(["--stats", "--time"], ["--time"]), (["--stats"], ["--time=span"]),
             (["--time", "--time-zone=Europe/Paris"], ["--time", "--utc-offset=+01:00"]),
             (["--split-gap=10m"], ["--time=span"])]

    def __init__(self, program, log, work_dir, timed):
        self.program, self.log, self.timed = program, log, timed
        self.document = os.path.join(work_dir, "bench_stats.kml")

    def commands(self):
        return [([self.program] + options + [self.log, self.document],
                 {"stdin_data": ANSWERS, "fresh_file": self.document})
                for pair in self.PAIRS for options in pair]

    def print_rows(self, results):
        for number, (with_stats, without) in enumerate(self.PAIRS):
            (seconds, rss), (plain_seconds, _) = results[2 * number:2 * number + 2]
            print("| conversion to a file with `%s` | %.3f s | %.2f x `%s` |" %
                  (" ".join(with_stats), seconds, seconds / plain_seconds, " ".join(without)))
            print("| peak resident memory, `%s` | %.1f MB | |" % (" ".join(with_stats), rss / 1024))
        one_path = self.timed.one_path_log()
        _, _, one_path_rss = measure([self.program, "--stats", "--time", one_path, self.document],
                                     stdin_data=ANSWERS, fresh_file=self.document)
        os.remove(self.document)
        print("| peak resident memory, `--stats --time`, one path of every point | %.1f MB | |" %
              (one_path_rss / 1024))

    def print_goals(self):
        print("--stats: goals: at most 1.5 x the time of the same form without it (`--time`;")
        print("`--time=span` for `--stats` alone), peak memory at most 16 MB, also for one path;")
        print("--time-zone: at most 1.15 x the time of one offset; --split-gap: at most 1.2 x")
        print("the time of `--time=span`")


def same_but_line_ends(document, windows_document):
    """Whether the Windows document is the other one with every line feed
    written as CR LF, compared a chunk at a time."""
    with open(document, "rb") as unix, open(windows_document, "rb") as windows:
        carried = b""
        while True:
            chunk = windows.read(1 << 24)
            text = carried + chunk
            carried = b""
            if chunk and text.endswith(b"\r"):  # its line feed comes in the next chunk
                carried, text = b"\r", text[:-1]
            if b"\n" in text.replace(b"\r\n", b""):
                return False
            text = text.replace(b"\r\n", b"\n")
            if b"\r" in text or unix.read(len(text)) != text:
                return False
            if not chunk:
                return unix.read(1) == b""


def wine_command(program, prefix):
    """The command that runs a Windows program under Wine in `prefix`, which
    is made first if need be."""
    env = ["env", "WINEPREFIX=" + prefix, "WINEDEBUG=-all"]
    if not os.path.isdir(prefix):
        print("making the Wine prefix %s ..." % prefix, file=sys.stderr)
        subprocess.run(env + ["wineboot", "-i"], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return env + ["wine", program]


def wine_version():
    return subprocess.run(["wine", "--version"], capture_output=True, text=True).stdout.strip()


def bench_windows(programs, work_dir, points):
    """`programs`: the Linux program and plain_copy, then the Windows
    program and plain_copy, each as the command that runs it."""
    log, small_log, size = ensure_warm_logs(work_dir, points)
    documents = [os.path.join(work_dir, name) for name in ("bench.kml", "bench_windows.kml")]
    copies = [os.path.join(work_dir, name) for name in ("bench_copy.log", "bench_windows_copy.log")]

    commands = []
    for (program, plain_copy), document, copy in zip(programs, documents, copies):
        commands += [
            (plain_copy + [small_log], {}),
            (plain_copy + [log], {}),
            (plain_copy + [log, copy], {"fresh_file": copy}),
            (program + [log, os.devnull], {"stdin_data": ANSWERS}),
            (program + [log, document], {"stdin_data": ANSWERS, "fresh_file": document}),
            (program + [small_log, os.devnull], {"stdin_data": ANSWERS}),
        ]
    results = best_of_rounds(commands)
    linux, windows = results[:6], results[6:]
    same = same_but_line_ends(*documents)
    for name in documents + copies:
        os.remove(name)

    print("log: %d points, %.1f MB; %d cores; best of %d rounds; %s" %
          (points, size / 1e6, os.cpu_count(), RUNS, wine_version()))
    print()
    print("| measure | Linux | Windows under Wine | ratio |")
    print("|---|---:|---:|---:|")
    rows = ["start-up: `plain_copy` of the 10-point log", "`plain_copy` reading the log",
            "`plain_copy` copying the log to a file", "conversion to /dev/null",
            "conversion to a file", "conversion of the 10-point log"]
    for name, (unix_time, _), (windows_time, _) in zip(rows, linux, windows):
        print("| %s | %.3f s | %.3f s | %.2f |" %
              (name, unix_time, windows_time, windows_time / unix_time))
    print("| peak resident memory, %d points | %.1f MB | %.1f MB | |" %
          (points, linux[4][1] / 1024, windows[4][1] / 1024))
    print("| peak resident memory, `plain_copy` of the 10-point log | %.1f MB | %.1f MB | |" %
          (linux[0][1] / 1024, windows[0][1] / 1024))
    start_up = windows[0][0] - linux[0][0]
    print()
    print("Wine's own cost: %.3f s to start, %.3f s more for a copy of the log" %
          (start_up, windows[2][0] - linux[2][0]))
    print("the conversion to a file under Wine: %.2f x Linux, %.2f x without Wine's start-up" %
          (windows[4][0] / linux[4][0], (windows[4][0] - start_up) / linux[4][0]))
    print("goal: the conversion under Wine at most 2 x Linux, or no more than Wine's own cost allows")
    print("documents: %s" % ("the same but for their line ends" if same else "DIFFERENT"))
    if not same:
        sys.exit("the Windows document differs from the Linux one by more than its line ends")


def main():
    arguments = sys.argv[1:]
    windows = None
    if arguments[:1] == ["--windows"]:
        windows, arguments = arguments[1:4], arguments[4:]
    if len(arguments) not in (2, 3) or (windows is not None and len(windows) != 3):
        sys.exit(__doc__)
    program, work_dir = arguments[0], arguments[1]
    points = int(arguments[2]) if len(arguments) == 3 else 5000000
    os.makedirs(work_dir, exist_ok=True)
    if windows is not None:
        windows_program, plain_copy, windows_plain_copy = windows
        # Wine runs in the Windows tests' prefix, which it makes if need be.
        prefix = os.path.join(os.path.dirname(os.path.abspath(windows_program)), "wineprefix")
        bench_windows([([program], [plain_copy]),
                       (wine_command(windows_program, prefix),
                        wine_command(windows_plain_copy, prefix))], work_dir, points)
        return
    # BEFORE names another build of the program, measured in the same rounds.
    programs = [program] + ([os.environ["BEFORE"]] if os.environ.get("BEFORE") else [])
    log = main_table(programs, work_dir, points)
    for other in programs:
        print()
        if len(programs) > 1:
            print("%s:" % other)
            print()
        shapes_table(other, work_dir, log)


if __name__ == "__main__":
    main()
