#!/usr/bin/env python3
"""--time-zone: labels without a zone read by a time zone's rules, against
Python's zoneinfo reading the same database, as a table of zones and local
times across their changes of the clocks; the choice of a repeated hour's
instant in order; the skipped hour's warning; TZDIR; the zone's errors.

Runs as end_to_end_test.py does (ORVATRACE_PROGRAM, ORVATRACE_RUNNER,
ORVATRACE_LINE_END). The Windows program reads the database beside it, a
copy of the one Python reads here.
"""

import datetime
import os
import re
import shutil
import unittest
import zoneinfo

import required_tool
import end_to_end_test as e2e

ANSWERS = ["-q", "-n", "Day", "-d", "", "-c", "ff0000ff", "-w", "4", "-p", "7f00ff00"]
DATABASE = "/usr/share/zoneinfo"
UTC = datetime.timezone.utc

# Each zone with local times around its changes of the clocks, in log
# order within each path ("" starts a new path).
TABLE = {
    # The March and June log of the README: every point right; and autumn
    # in order through the repeated hour.
    "Europe/Paris": ["2024-03-31 01:30:00", "2024-03-31 02:30:00", "2024-03-31 03:30:00",
                     "2024-06-14 12:00:00", "",
                     "2024-10-27 01:30:00", "2024-10-27 02:30:00", "2024-10-27 02:59:59",
                     "2024-10-27 02:00:00", "2024-10-27 02:30:00", "2024-10-27 03:00:00"],
    "America/New_York": ["2024-03-10 01:59:00", "2024-03-10 02:30:00", "2024-03-10 03:00:00",
                         "", "2024-11-03 00:59:00", "2024-11-03 01:30:00",
                         "2024-11-03 01:00:00", "2024-11-03 01:45:00", "2024-11-03 02:00:00"],
    # A change of thirty minutes.
    "Australia/Lord_Howe": ["2024-04-07 01:40:00", "2024-04-07 01:50:00", "2024-04-07 01:40:00",
                            "2024-04-07 02:10:00", "", "2024-10-06 01:59:00",
                            "2024-10-06 02:15:00", "2024-10-06 02:31:00"],
    # A negative daylight saving in the files: winter is the second offset.
    "Europe/Dublin": ["2024-01-15 12:00:00", "2024-03-31 00:59:00", "2024-03-31 01:30:00",
                      "2024-03-31 02:00:00", "2024-07-01 12:00:00", "",
                      "2024-10-27 01:10:00", "2024-10-27 01:05:00", "2024-10-27 02:00:00"],
    # The day skipped at the end of 2011.
    "Pacific/Apia": ["2011-12-29 23:00:00", "2011-12-30 12:00:00", "2011-12-31 00:30:00"],
    "Asia/Kathmandu": ["1985-12-31 23:50:00", "1986-01-01 00:10:00", "2024-06-14 12:00:00"],
    # Summer time until 2019, none after.
    "America/Sao_Paulo": ["2018-11-04 00:30:00", "2018-11-04 01:30:00", "2020-11-01 00:30:00",
                          "2024-01-15 12:00:00"],
    # Past the last transition, by the footer's rule; before the first,
    # local mean time.
    "Europe/Berlin": ["2100-03-28 01:59:00", "2100-03-28 02:30:00", "2100-10-31 02:30:00",
                      "2100-10-31 02:10:00", "", "1890-06-01 12:00:00"],
}


def expected_whens(zone_name, locals_):
    """The UTC times of the points by the rule: the one instant of a local
    time, none for one the clocks skip, the earlier of two unless it is
    earlier than the path's latest time before it. Each path a list."""
    zone = zoneinfo.ZoneInfo(zone_name)
    paths, whens, latest = [], [], None
    for local in locals_ + [""]:
        if not local:
            paths.append(whens)
            whens, latest = [], None
            continue
        naive = datetime.datetime.strptime(local, "%Y-%m-%d %H:%M:%S")
        found = []
        for fold in (0, 1):
            instant = naive.replace(tzinfo=zone, fold=fold).astimezone(UTC)
            if instant.astimezone(zone).replace(tzinfo=None) == naive:
                found.append(instant)
        found = sorted(set(found))
        if not found:
            whens.append(None)
            continue
        chosen = found[0]
        if len(found) == 2 and latest is not None and found[0] < latest:
            chosen = found[1]
        latest = chosen if latest is None else max(latest, chosen)
        whens.append(chosen.strftime("%Y-%m-%dT%H:%M:%SZ"))
    return paths


def log_of(locals_):
    lines = ["Trip 1 Start x"]
    for number, local in enumerate(locals_):
        lines.append("Trip %d Start x" % (number + 2) if not local else
                     "%s 48.8566 2.3522 %d" % (local, 1000 + number))
    return ("\n".join(lines) + "\n").encode()


class TimeZoneTest(e2e.EndToEndTest):
    def convert(self, log, *options, environment=None):
        log_path = self.log("t.log", log)
        document = self.path("t.kml")
        result = e2e.run(*ANSWERS, "--time", *options, log_path, document,
                         environment=environment)
        return result, document

    def test_every_point_is_at_its_true_utc_time(self):
        if not os.path.isdir(os.path.join(DATABASE, "Europe")):
            required_tool.unavailable("the time zone database is missing: apt-get install tzdata")
        for zone, locals_ in TABLE.items():
            with self.subTest(zone):
                result, document = self.convert(log_of(locals_), "--time-zone=" + zone)
                self.assertEqual(result.status, 0, result.errors)
                expected = expected_whens(zone, locals_)
                text = e2e.read(document).decode()
                placemarks = text.split("<Placemark>")[1:]
                self.assertEqual(len(placemarks), len(expected))
                for placemark, whens in zip(placemarks, expected):
                    self.assertEqual(re.findall(r"<when>([^<]*)</when>", placemark),
                                     [w for w in whens if w is not None])
                # A skipped time is warned of with its line and the zone.
                lines = [n + 2 for n, local in enumerate(locals_) if local]
                skipped = [line for line, w in zip(lines, [w for p in expected for w in p])
                           if w is None]
                warned = re.findall(rb":(\d+): local time that " + zone.encode() +
                                    rb" skips as its clocks go forward", result.errors)
                self.assertEqual([int(n) for n in warned], skipped)

    def test_the_database_is_where_tzdir_says(self):
        folder = self.path("zones")
        os.makedirs(os.path.join(folder, "Test"))
        shutil.copy(os.path.join(DATABASE, "Asia", "Kathmandu"),
                    os.path.join(folder, "Test", "Here"))
        log = log_of(["2024-06-14 12:00:00"])
        result, document = self.convert(log, "--time-zone=Test/Here",
                                        environment={"TZDIR": folder})
        self.assertEqual(result.status, 0, result.errors)
        self.assertIn(b"<when>2024-06-14T06:15:00Z</when>", e2e.read(document))
        # Only there: the system's zones are not looked for.
        result, _ = self.convert(log, "--time-zone=Europe/Paris", environment={"TZDIR": folder})
        self.assertEqual(result.status, 2)
        self.assertIn(b"unknown time zone 'Europe/Paris' (no such file in ", result.errors)

    def test_a_zone_that_is_none_is_a_usage_error(self):
        folder = self.path("zones")
        os.makedirs(folder)
        e2e.write(os.path.join(folder, "Plain"), b"Europe/Paris\n")
        cases = [("Mars/Olympus", b"unknown time zone 'Mars/Olympus' (no such file in "),
                 ("../Plain", b"'../Plain' is no time zone name, such as Europe/Paris"),
                 ("/etc/passwd", b"'/etc/passwd' is no time zone name, such as Europe/Paris"),
                 ("Plain", b"time zone 'Plain': "),
                 ("Etc/CON", b"'Etc/CON' is no time zone name, such as Europe/Paris"),
                 ("Europe/Paris", None)]
        for zone, message in cases:
            with self.subTest(zone):
                environment = {"TZDIR": folder} if zone == "Plain" else None
                result, document = self.convert(log_of(["2024-06-14 12:00:00"]),
                                                "--time-zone=" + zone, environment=environment)
                if message is None:
                    self.assertEqual(result.status, 0, result.errors)
                    continue
                self.assertEqual(result.status, 2)
                self.assertEqual(result.console, e2e.text(e2e.USAGE))
                self.assertIn(b"orvatrace: " + message, result.errors)
                self.assertFalse(os.path.exists(document))

    def test_an_offset_is_as_utc_offset_and_a_labels_own_zone_wins(self):
        log = (b"T 1 Start x\n2024-06-14 12:00:00 48.8 2.3 100\n"
               b"2024-06-14 12:00:00+05:00 48.8 2.3 100\n")
        result, document = self.convert(log, "--time-zone=+03:00")
        self.assertEqual(result.status, 0, result.errors)
        self.assertEqual(re.findall(rb"<when>([^<]*)</when>", e2e.read(document)),
                         [b"2024-06-14T09:00:00Z", b"2024-06-14T07:00:00Z"])
        result, document = self.convert(log, "--time-zone=Europe/Paris")
        self.assertEqual(re.findall(rb"<when>([^<]*)</when>", e2e.read(document)),
                         [b"2024-06-14T10:00:00Z", b"2024-06-14T07:00:00Z"])


if __name__ == "__main__":
    unittest.main()
