#!/usr/bin/env python3
"""--split-gap: a flight that lost its signal for 37 minutes, its parts in
every form of document, checked against the KML schemas and read back by
GDAL (with and without libkml), GPSBabel, togeojson and OpenLayers; the
gap in UTC terms under --time-zone and --utc-offset; the forms of the
duration and its wrong values; the figures of --stats across a gap; and
the documents of paths without a gap, which are those without the option.

Runs as end_to_end_test.py does (ORVATRACE_PROGRAM, ORVATRACE_RUNNER,
ORVATRACE_LINE_END).
"""

import calendar
import datetime
import json
import os
import re
import subprocess
import sys
import time
import xml.etree.ElementTree as ElementTree

import required_tool
from required_tool import require_tool, unavailable
import end_to_end_test as e2e

HERE = os.path.dirname(os.path.abspath(__file__))
READERS = os.path.join(HERE, "readers")
KML = "{http://www.opengis.net/kml/2.2}"
GX = "{http://www.google.com/kml/ext/2.2}"
PLAIN_ROOT = b'<kml xmlns="http://earth.google.com/kml/2.2">'
ANSWERS = ["-q", "-n", "Day", "-d", "", "-c", "ff0000ff", "-w", "4", "-p", "7f00ff00"]
T0 = calendar.timegm((2026, 6, 14, 7, 0, 0))
FLIGHT, TAXI = "LOG: Flight 1", "LOG: Taxi 2"
# The forms a path of parts takes, by the options that choose them.
FORMS = {"line": [], "track": ["--time"], "span": ["--time=span"]}
TIME_SPAN = re.compile(rb"[ \t]*<TimeSpan>.*?</TimeSpan>\r?\n")
PLACEMARK = re.compile(rb"[ \t]*<Placemark>.*?</Placemark>", re.S)


def flight():
    """The flight's parts at --split-gap=10m, each a list of its points as
    (UTC seconds or None, latitude, longitude, altitude in hundredths)."""
    before = [(T0 + 5 * i, 60.0 + 0.0027 * i, 24.9 + 0.0001 * i, 10000 + 500 * i)
              for i in range(20)]
    # 37 minutes and some 330 km later, faster than the plane flies: a jump
    # that the figures would see if it were counted.
    start = before[-1][0] + 37 * 60
    after = [(start + 4 * i, 63.0 + 0.002 * i, 25.0 + 0.0001 * i, 900000) for i in range(20)]
    # Exactly the gap: no new part.
    start = after[-1][0] + 600
    after += [(start + 4 * i, 63.05 + 0.002 * i, 25.002, 900000) for i in range(4)]
    latest = after[-1][0]
    # Two minutes back, then eleven minutes after that but nine after the
    # latest: neither starts a part.
    after += [(latest - 120, 63.06, 25.003, 900000), (latest + 540, 63.07, 25.004, 900000)]
    # No valid time, after the last point before a gap: it stays in this part.
    after.append((None, 63.08, 25.005, 900000))
    start = latest + 540 + 23 * 60
    last = [(start + 5 * i, 63.5 + 0.0027 * i, 25.2, 500000 - 10000 * i) for i in range(10)]
    return [before, after, last]


def taxi():
    """A path without a gap: one part."""
    start = T0 + 3 * 3600
    return [[(start + 3 * i, 63.6 + 0.0001 * i, 25.3, 1000) for i in range(12)]]


PATHS = [(b"Flight 1", flight()), (b"Taxi 2", taxi())]


def utc(seconds):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(seconds))


def log_text(paths=PATHS, start_each_part=False, timeless=False):
    """The log of `paths`; each part a path of its own if `start_each_part`;
    no valid time at all if `timeless`."""
    lines = []
    for name, parts in paths:
        for number, part in enumerate(parts):
            if number == 0 or start_each_part:
                lines.append(b"%s Start 0" % name)
            for seconds, latitude, longitude, altitude in part:
                labels = (b"no time" if seconds is None or timeless else
                          time.strftime("%Y-%m-%d %H:%M:%SZ", time.gmtime(seconds)).encode())
                lines.append(b"%s %.7f %.7f %d" % (labels, latitude, longitude, altitude))
    return b"\n".join(lines) + b"\n"


def plane(longitude, latitude):
    """A point as the tests compare it, to the log's seven decimals."""
    return (round(float(longitude), 7), round(float(latitude), 7))


def expected(form):
    """[(name, [[(longitude, latitude, when or None), ...] a part])] as
    `form` writes them: a track leaves out the points without a time."""
    paths = []
    for name, parts in PATHS:
        paths.append(("LOG: " + name.decode(), [
            [plane("%.7f" % lon, "%.7f" % lat) + (None if seconds is None else utc(seconds),)
             for seconds, lat, lon, _ in part if seconds is not None or form != "track"]
            for part in parts]))
    return paths


def points_of(paths):
    """The (longitude, latitude) of each part of `expected`'s paths."""
    return [(name, [[point[:2] for point in part] for part in parts]) for name, parts in paths]


def epoch_milliseconds(when):
    return round(datetime.datetime.fromisoformat(when.replace("Z", "+00:00")).timestamp() * 1000)


def local_name(element):
    return element.tag.rpartition("}")[2]


class SplitGapTest(e2e.EndToEndTest):
    OGC_SCHEMA, GX_SCHEMA = e2e.TimeTest.OGC_SCHEMA, e2e.TimeTest.GX_SCHEMA
    kml_schema = e2e.TimeTest.kml_schema
    schema_check = e2e.TimeTest.schema_check
    assertValid = e2e.TimeTest.assertValid

    def convert(self, *options, log=None, name="t.kml"):
        """The document of `log` (the flight and the taxi) under `options`."""
        log_path = self.log("t.log", log or log_text())
        document = self.path(name)
        result = e2e.run(*ANSWERS, *options, log_path, document)
        self.assertEqual(result.status, 0, result.errors)
        return document

    def content(self, *options, log=None):
        return e2e.read(self.convert(*options, log=log))

    def line_parts(self, document):
        """The count of points of each part of each Placemark, as the
        document's LineStrings hold them, in either namespace of KML."""
        def children(element, name):
            return [e for e in element.iter() if local_name(e) == name]
        return [[len(children(line, "coordinates")[0].text.split())
                 for line in children(placemark, "LineString")]
                for placemark in children(ElementTree.parse(document).getroot(), "Placemark")]

    def test_valid_against_the_kml_schemas(self):
        schema = self.kml_schema()
        for options, suffix, parts in (
                ([], ".kml", "MultiGeometry"),
                (["--time"], ".kml", "gx:MultiTrack"),
                (["--time=span"], ".kml", "MultiGeometry"),
                (["--stats"], ".kml", "MultiGeometry"),
                (["--stats", "--time"], ".kml", "gx:MultiTrack"),
                (["--time", "--altitude-mode=absolute"], ".kml", "gx:MultiTrack"),
                (["--altitude-mode=relativeToGround"], ".kml", "MultiGeometry"),
                (["--time"], ".kmz", "gx:MultiTrack"),
                (["--time=span"], ".kmz", "MultiGeometry")):
            with self.subTest(options=options, suffix=suffix):
                document = self.convert("--split-gap=10m", *options, name="t" + suffix)
                if suffix == ".kmz":
                    e2e.write(self.path("doc.kml"), e2e.kmz_document(document))
                    document = self.path("doc.kml")
                self.assertValid(schema, document)
                # What was checked is the flight's three parts.
                flight_, taxi_ = ElementTree.parse(document).getroot().iter(KML + "Placemark")
                if parts == "gx:MultiTrack":
                    multi = flight_.find(GX + "MultiTrack")
                    self.assertEqual([(local_name(e), e.text) for e in multi][0],
                                     ("interpolate", "0"))
                    self.assertEqual(len(multi.findall(GX + "Track")), 3)
                    self.assertIsNotNone(taxi_.find(GX + "Track"))
                else:
                    self.assertEqual(len(flight_.findall(KML + "MultiGeometry/"
                                                         + KML + "LineString")), 3)
                    self.assertIsNotNone(taxi_.find(KML + "LineString"))

    def gdal_features(self, document, driver):
        """[(name, geometry type, parts, (begin, end))] of each feature that
        GDAL's `driver` reads."""
        other = {"LIBKML": "KML", "KML": "LIBKML"}[driver]
        listing = subprocess.run([require_tool("ogrinfo"), "-ro", "-al", document],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=True,
                                 env=dict(os.environ, GDAL_SKIP=other), timeout=120).stdout.decode()
        self.assertIn("using driver `%s' successful" % driver, listing)
        features = []
        for feature in re.split(r"^OGRFeature\(.*\):\d+$", listing, flags=re.M)[1:]:
            name = re.search(r"^  Name \(String\) = (.*)$", feature, re.M).group(1)
            kind, wkt = re.search(r"^  (MULTILINESTRING|LINESTRING) Z \((.*)\)$", feature,
                                  re.M).groups()
            parts = [[plane(*point.split()[:2]) for point in part.split(",")]
                     for part in wkt.strip("()").split("),(")]
            span = tuple(re.findall(r"^  (?:begin|end) \(DateTime\) = (.*)$", feature, re.M))
            features.append((name, kind, parts, span))
        return features

    def test_gdal_reads_a_line_a_part_but_its_kml_driver_skips_tracks(self):
        """libkml reads a MULTILINESTRING of the parts in every form; GDAL's
        own KML driver reads the MultiGeometry of the line forms but leaves
        out the Placemark of a gx:MultiTrack (and of a gx:Track) whole."""
        for form, options in FORMS.items():
            document = self.convert("--split-gap=10m", *options)
            for driver in ("LIBKML", "KML"):
                with self.subTest(form=form, driver=driver):
                    features = self.gdal_features(document, driver)
                    if driver == "KML" and form == "track":
                        self.assertEqual(features, [])
                        continue
                    self.assertEqual([(name, kind, parts) for name, kind, parts, _ in features],
                                     [(name, "MULTILINESTRING" if len(parts) > 1 else "LINESTRING",
                                       parts) for name, parts in points_of(expected(form))])
                    if driver == "LIBKML" and form != "line":
                        # The path's span, from its first time to its latest.
                        begin, end = features[0][3]
                        self.assertEqual(e2e.parse_time(begin), e2e.parse_time(utc(T0)))
                        latest = max(p[0] for part in PATHS[0][1] for p in part if p[0])
                        self.assertEqual(e2e.parse_time(end), e2e.parse_time(utc(latest)))

    def test_gpsbabel_reads_a_track_segment_a_part(self):
        gpsbabel = require_tool("gpsbabel")
        for form, options in FORMS.items():
            with self.subTest(form=form):
                document = self.convert("--split-gap=10m", *options)
                gpx = subprocess.run([gpsbabel, "-i", "kml", "-f", document, "-o", "gpx",
                                      "-F", "-"], check=True, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, timeout=120).stdout
                segments = []
                for track in ElementTree.fromstring(gpx):
                    if local_name(track) != "trk":
                        continue
                    name = next(e.text for e in track if local_name(e) == "name")
                    for segment in (e for e in track if local_name(e) == "trkseg"):
                        points = []
                        for point in segment:
                            times = [e.text for e in point if local_name(e) == "time"]
                            points.append(plane(point.get("lon"), point.get("lat"))
                                          + (e2e.parse_time(times[0]) if times else None,))
                        segments.append((name, points))
                want = [(name, [p[:2] + (e2e.parse_time(p[2]) if p[2] else None,) for p in part])
                        for name, parts in expected(form) for part in parts]
                if form == "line":
                    self.assertEqual({p[2] for _, points in segments for p in points}, {None})
                if form != "track":
                    # No times in a line; over a span GPSBabel spreads times of its own.
                    segments = [(name, [p[:2] for p in points]) for name, points in segments]
                    want = [(name, [p[:2] for p in points]) for name, points in want]
                self.assertEqual(segments, want)

    def test_togeojson_and_openlayers_read_the_parts_apart(self):
        if not os.path.isdir(os.path.join(READERS, "node_modules")):
            unavailable("tests/readers/node_modules is missing: make readers installs it")
        for form, options in FORMS.items():
            with self.subTest(form=form):
                document = self.convert("--split-gap=10m", *options)
                completed = subprocess.run(
                    [require_tool("node"), os.path.join(READERS, "read_paths.mjs"), document],
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
                self.assertEqual(completed.returncode, 0, completed.stderr.decode())
                read = [json.loads(line) for line in completed.stdout.splitlines()]
                for path in read:
                    path["parts"] = [[plane(*point) for point in part] for part in path["parts"]]
                paths = expected(form)
                timed = form == "track"
                whens = [[[p[2] for p in part] for part in parts] for _, parts in paths]
                # A path of parts is a GeometryCollection, its times a list a
                # part; a path of one part is a LineString, its times flat.
                self.assertEqual(
                    [(p["name"], p["type"], p["partTypes"], p["parts"], p["times"])
                     for p in read if p["reader"] == "togeojson"],
                    [(name, "GeometryCollection" if len(parts) > 1 else "LineString",
                      ["LineString"] * len(parts), parts,
                      (times if len(parts) > 1 else times[0]) if timed else None)
                     for (name, parts), times in zip(points_of(paths), whens)])
                # M, the epoch milliseconds of each when, part after part.
                self.assertEqual(
                    [(p["name"], p["type"], p["layout"], p["parts"], p["times"])
                     for p in read if p["reader"] == "openlayers"],
                    [(name, "MultiLineString" if len(parts) > 1 else "LineString",
                      "XYZM" if timed else "XYZ", parts,
                      [epoch_milliseconds(w) for part in times for w in part] if timed
                      else None)
                     for (name, parts), times in zip(points_of(paths), whens)])

    def test_the_gap_is_between_instants_with_a_zone_or_an_offset(self):
        """Without --time, the labels are read by the zone or the offset, and
        the gap measured in UTC."""
        if not os.path.isdir("/usr/share/zoneinfo/Europe"):
            unavailable("the time zone database is missing: apt-get install tzdata")
        log = (b"Autumn 1 Start 0\n"  # Paris: 00:30 UTC, then 01:29:55 as the clocks go back
               b"2024-10-27 02:25:00 48.80 2.30 100\n2024-10-27 02:30:00 48.81 2.31 100\n"
               b"2024-10-27 02:29:55 48.82 2.32 100\n2024-10-27 02:35:00 48.83 2.33 100\n"
               b"Spring 2 Start 0\n"  # Paris: 80 minutes of labels, 20 of time
               b"2024-03-31 01:45:00 48.80 2.30 100\n2024-03-31 01:50:00 48.81 2.31 100\n"
               b"2024-03-31 03:10:00 48.82 2.32 100\n2024-03-31 03:15:00 48.83 2.33 100\n"
               b"Zones 3 Start 0\n"  # at +03:00, 09:00 UTC and then 09:40 UTC
               b"2024-06-14 12:00:00 48.80 2.30 100\n2024-06-14 12:00:05 48.81 2.31 100\n"
               b"2024-06-14 09:40:00Z 48.82 2.32 100\n2024-06-14 09:40:05Z 48.83 2.33 100\n")
        for options, parts in (([], [[4], [2, 2], [4]]),
                               (["--time-zone=Europe/Paris"], [[2, 2], [4], [4]]),
                               (["--utc-offset=+03:00"], [[4], [2, 2], [2, 2]])):
            with self.subTest(options=options):
                document = self.convert("--split-gap=30m", *options, log=log)
                self.assertEqual(self.line_parts(document), parts)

    def test_each_form_of_duration_splits_only_past_it(self):
        for duration, seconds in (("90s", 90), ("10m", 600), ("1h30m", 5400), ("1h0m1s", 3601),
                                  ("45", 45)):
            with self.subTest(duration):
                # A gap of the duration, then one a second longer.
                paths = [(b"At 1", [[(T0, 60.0, 25.0, 0), (T0 + seconds, 60.1, 25.1, 0)]]),
                         (b"Past 2", [[(T0, 60.0, 25.0, 0)], [(T0 + seconds + 1, 60.1, 25.1, 0)]])]
                document = self.convert("--split-gap=" + duration, log=log_text(paths))
                self.assertEqual(self.line_parts(document), [[2], [1, 1]])

    def test_wrong_durations_are_usage_errors(self):
        for argument in ("1.5m", "abc", "30m1h", "1m30"):
            with self.subTest(argument):
                result = e2e.run("-q", "--split-gap=" + argument, "t.log", "t.kml", cwd=self.dir)
                self.assertEqual(result.status, 2)
                self.assertEqual(result.console, e2e.text(e2e.USAGE))
                self.assertEqual(result.errors, e2e.text(
                    b"orvatrace: invalid argument '%s' for '--split-gap'; the form is 90s, 10m, "
                    b"1h30m or a number of seconds\n" % argument.encode()))
                self.assertEqual(os.listdir(self.dir), [])

    def test_figures_leave_out_the_jump_across_a_gap(self):
        """The flight's figures are those of its parts as paths of their
        own, but for the duration, which is the whole flight's."""
        def figures(document):
            return [{e.get("name"): e.text for e in placemark.iter(KML + "SimpleData")}
                    for placemark in ElementTree.parse(document).getroot().iter(KML + "Placemark")]
        split = figures(self.convert("--stats", "--split-gap=10m", name="split.kml"))
        whole = figures(self.convert("--stats", name="whole.kml"))
        apart = figures(self.convert("--stats", log=log_text(start_each_part=True),
                                     name="apart.kml"))
        flight_, parts = split[0], apart[:3]
        self.assertEqual(int(flight_["points"]), sum(int(p["points"]) for p in parts))
        for name, delta in (("distance_m", 3e-4), ("moving_time_s", 3e-3)):
            self.assertAlmostEqual(float(flight_[name]), sum(float(p[name]) for p in parts),
                                   delta=delta, msg=name)
        self.assertEqual(float(flight_["top_speed_mps"]),
                         max(float(p["top_speed_mps"]) for p in parts))
        self.assertEqual(flight_["duration_s"], whole[0]["duration_s"])
        # The jump that is left out: some 330 km.
        self.assertGreater(float(whole[0]["distance_m"]) - float(flight_["distance_m"]), 300e3)
        self.assertEqual(split[1], whole[1])

    def test_a_path_without_a_gap_is_written_as_without_the_option(self):
        """At 1h no path has a gap and the document is that without the
        option; at 10m the taxi's Placemark still is. Alone, the option
        writes the root and points of --time=span without its TimeSpan."""
        for options in ([], ["--time"], ["--time=span"], ["--stats"], ["--stats", "--time"]):
            reference = self.content(*(options or ["--time=span"]))
            if not options:
                reference = TIME_SPAN.sub(b"", reference)
            with self.subTest(options=options, gap="1h"):
                self.assertEqual(self.content("--split-gap=1h", *options), reference)
            with self.subTest(options=options, gap="10m"):
                self.assertEqual(PLACEMARK.findall(self.content("--split-gap=10m", *options))[1],
                                 PLACEMARK.findall(reference)[1])
        # The default document reads no time: the gaps change nothing.
        document = self.content()
        self.assertEqual(document, self.content(log=log_text(timeless=True)))
        self.assertIn(PLAIN_ROOT, document)
        self.assertEqual(self.line_parts(self.path("t.kml")),
                         [[sum(len(part) for part in parts)] for _, parts in PATHS])


if __name__ == "__main__":
    if not e2e.PROGRAM:
        sys.exit("ORVATRACE_PROGRAM must name the program to test")
    required_tool.main()
