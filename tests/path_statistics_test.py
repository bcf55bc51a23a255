#!/usr/bin/env python3
"""--stats: the figures of every path, as the document's SimpleData and as
its readable description, against figures worked out here from the log by
the rules of the figures alone (distances by GeographicLib's geodesic), in
every form of document; read back by GDAL's LIBKML driver and togeojson,
checked against the KML schemas; a walk of 5,000,000 points within the
memory bound; and the options' wrong values.

Runs as end_to_end_test.py does: ORVATRACE_PROGRAM names the program,
ORVATRACE_RUNNER the command that runs it (wine), ORVATRACE_LINE_END the
line end of its text ("crlf").
"""

import bisect
import calendar
import json
import math
import os
import random
import re
import subprocess
import sys
import xml.etree.ElementTree as ElementTree
from fractions import Fraction

import required_tool
from required_tool import require_tool, unavailable
import end_to_end_test as e2e

HERE = os.path.dirname(os.path.abspath(__file__))
READERS = os.path.join(HERE, "readers")
KML = "{http://www.opengis.net/kml/2.2}"
GX = "{http://www.google.com/kml/ext/2.2}"
TIMED_ROOT = (b'<kml xmlns="http://www.opengis.net/kml/2.2" '
              b'xmlns:gx="http://www.google.com/kml/ext/2.2">')
PLAIN_ROOT = b'<kml xmlns="http://earth.google.com/kml/2.2">'
ANSWERS = ["-q", "-n", "Day", "-d", "", "-c", "ff0000ff", "-w", "4", "-p", "7f00ff00"]

# The figures in the order of the Schema, which the SimpleData keep.
FIELDS = ("points", "distance_m", "min_altitude_m", "max_altitude_m", "climb_m", "descent_m",
          "duration_s", "moving_time_s", "average_speed_mps", "moving_speed_mps",
          "top_speed_mps")
SCHEMA = (
    b'  <Schema name="path_statistics" id="path_statistics">\n'
    b'   <SimpleField type="int" name="points"><displayName>Points</displayName></SimpleField>\n'
    b'   <SimpleField type="double" name="distance_m"><displayName>Distance (m)</displayName>'
    b'</SimpleField>\n'
    b'   <SimpleField type="double" name="min_altitude_m"><displayName>Lowest altitude (m)'
    b'</displayName></SimpleField>\n'
    b'   <SimpleField type="double" name="max_altitude_m"><displayName>Highest altitude (m)'
    b'</displayName></SimpleField>\n'
    b'   <SimpleField type="double" name="climb_m"><displayName>Climb (m)</displayName>'
    b'</SimpleField>\n'
    b'   <SimpleField type="double" name="descent_m"><displayName>Descent (m)</displayName>'
    b'</SimpleField>\n'
    b'   <SimpleField type="double" name="duration_s"><displayName>Duration (s)</displayName>'
    b'</SimpleField>\n'
    b'   <SimpleField type="double" name="moving_time_s"><displayName>Moving time (s)'
    b'</displayName></SimpleField>\n'
    b'   <SimpleField type="double" name="average_speed_mps"><displayName>Average speed (m/s)'
    b'</displayName></SimpleField>\n'
    b'   <SimpleField type="double" name="moving_speed_mps"><displayName>Moving speed (m/s)'
    b'</displayName></SimpleField>\n'
    b'   <SimpleField type="double" name="top_speed_mps"><displayName>Top speed (m/s)'
    b'</displayName></SimpleField>\n'
    b'  </Schema>\n')

# Per unit system: metres in a unit of distance, its name, the name of the
# speed unit (that distance an hour), metres in a unit of climb, its name.
UNITS = {
    "metric": (Fraction(1000), "km", "km/h", Fraction(1), "m"),
    "imperial": (Fraction("1609.344"), "mi", "mph", Fraction("0.3048"), "ft"),
    "nautical": (Fraction(1852), "NM", "kn", Fraction(1), "m"),
}
SECOND = 10 ** 9  # times are in nanoseconds
# How far back the moving and top speeds look, and how many points at most.
SPEED_SPAN = 10 * SECOND
SPEED_WINDOW = 4096


def geodesic():
    """WGS84 as GeographicLib computes its geodesics."""
    try:
        from geographiclib.geodesic import Geodesic
    except ImportError:
        unavailable("geographiclib is missing: apt-get install python3-geographiclib")
    return Geodesic.WGS84


def distance(earth, first, second):
    """The geodesic distance in metres between two points of the log."""
    if (first.latitude, first.longitude) == (second.latitude, second.longitude):
        return 0.0
    return earth.Inverse(first.latitude, first.longitude, second.latitude, second.longitude,
                         earth.DISTANCE)["s12"]


# ---------------------------------------------------------------- the log

class Point:
    def __init__(self, latitude_text, longitude_text, altitude_text, time):
        self.latitude = coordinate(latitude_text, 90)
        self.longitude = coordinate(longitude_text, 180)
        self.usable = self.latitude is not None and self.longitude is not None
        # Hundredths of a metre: the integer that the field begins with.
        self.altitude = Fraction(int(re.match(rb"[+-]?\d+", altitude_text).group(0)), 100)
        self.time = time


def coordinate(field, limit):
    """The value of a latitude or longitude that is a decimal number within
    ±limit, else None."""
    if not re.fullmatch(rb"[+-]?(\d+\.?\d*|\.\d+)", field):
        return None
    value = float(field)
    return value if -limit <= value <= limit else None


DATE = re.compile(rb"(\d{4})-(\d\d)-(\d\d)")
CLOCK = re.compile(rb"(\d\d):(\d\d):(\d\d)(?:\.(\d+))?(Z|[+-]\d\d:\d\d)?")


def label_time(first, second):
    """The time of a point's labels in nanoseconds since 1970 in UTC, or None:
    a date YYYY-MM-DD in the first and hh:mm:ss[.fraction][zone] in the
    second, or both in the first joined by T. A fraction beyond nine digits
    is cut; a label without a zone is in UTC."""
    joined = re.fullmatch(rb"(\d{4}-\d\d-\d\d)T(.+)", first)
    date, clock = (joined.group(1), joined.group(2)) if joined else (first, second)
    date, clock = DATE.fullmatch(date), CLOCK.fullmatch(clock)
    if not date or not clock:
        return None
    year, month, day = (int(v) for v in date.groups())
    hour, minute, second_ = (int(v) for v in clock.groups()[:3])
    if not (1 <= month <= 12 and 1 <= day <= calendar.monthrange(year, month)[1]
            and hour < 24 and minute < 60 and second_ < 60):
        return None
    seconds = calendar.timegm((year, month, day, hour, minute, second_))
    zone = clock.group(5) or b"Z"
    if zone != b"Z":
        offset = int(zone[1:3]) * 3600 + int(zone[4:6]) * 60
        seconds -= offset if zone[:1] == b"+" else -offset
    fraction = (clock.group(4) or b"")[:9].ljust(9, b"0")
    return seconds * SECOND + int(fraction)


def read_log(log):
    """The paths of a log, each the list of its points: a record whose third
    field is Start starts a path; a point before the first start opens one."""
    fields, paths, at = log.split(), [], 0
    while at + 4 <= len(fields):
        if fields[at + 2] == b"Start":
            paths.append([])
            at += 4
            continue
        if at + 5 > len(fields):
            break
        label1, label2, latitude, longitude, altitude = fields[at:at + 5]
        if not paths:
            paths.append([])
        paths[-1].append(Point(latitude, longitude, altitude, label_time(label1, label2)))
        at += 5
    return paths


# --------------------------------------------------------- the figures

class Figure:
    """An expected value as printed. `uncertain` when the reference cannot
    tell which way the program's own arithmetic goes: a value within 1e-6 of
    a rounding tie (where the last digit may go either way within the
    geodesic's own accuracy), or one that follows from a speed within a hair
    of the moving speed."""

    def __init__(self, text, uncertain=False, metres=None):
        self.text, self.uncertain, self.metres = text, uncertain, metres

    def __repr__(self):
        return self.text + (" (uncertain)" if self.uncertain else "")

    def __eq__(self, other):
        return (self.text, self.uncertain) == (other.text, other.uncertain)


def rounded(value, places):
    """`value` (exact) rounded half away from zero to `places` decimals."""
    value = Fraction(value)
    units = math.floor(abs(value) * 10 ** places + Fraction(1, 2))
    sign = "-" if value < 0 and units else ""
    digits = str(units).rjust(places + 1, "0")
    return sign + (digits[:-places] + "." + digits[-places:] if places else digits)


def near_tie(value, places):
    """Whether `value`, which the reference knows only to the accuracy of a
    geodesic, lies within 1e-6 of a tie of rounding to `places` decimals."""
    scaled = abs(Fraction(value)) * 10 ** places
    return abs(scaled - math.floor(scaled) - Fraction(1, 2)) < Fraction(1, 10 ** 6) * 10 ** places


def inexact(value, places):
    return Figure(rounded(value, places), near_tie(value, places))


def clock(nanoseconds):
    """H:MM:SS, the seconds rounded half away from zero."""
    seconds = math.floor(Fraction(nanoseconds, SECOND) + Fraction(1, 2))
    return "%d:%02d:%02d" % (seconds // 3600, seconds // 60 % 60, seconds % 60)


class Options:
    def __init__(self, options):
        self.threshold, self.moving_speed, self.units = Fraction(10), Fraction("0.5"), "metric"
        for option in options:
            name, _, value = option.partition("=")
            if name == "--climb-threshold":
                self.threshold = Fraction(value)
            elif name == "--moving-speed":
                self.moving_speed = Fraction(value)
            elif name == "--units":
                self.units = value


def path_figures(earth, points, options):
    """The SimpleData that a path must have, as (name, Figure), and the parts
    of its readable description."""
    points = [p for p in points if p.usable]
    figures = {"points": Figure(str(len(points)))}
    along = [0.0]  # the path's distance up to each point
    for before, point in zip(points, points[1:]):
        along.append(along[-1] + distance(earth, before, point))
    metres = math.fsum(distance(earth, a, b) for a, b in zip(points, points[1:]))
    figures["distance_m"] = Figure(rounded(metres, 4), metres=metres)

    if points:
        altitudes = [p.altitude for p in points]
        figures["min_altitude_m"] = Figure(rounded(min(altitudes), 2))
        figures["max_altitude_m"] = Figure(rounded(max(altitudes), 2))
        half = options.threshold / 2
        played, climb, descent = altitudes[0], Fraction(0), Fraction(0)
        for altitude in altitudes[1:]:
            follows = min(max(played, altitude - half), altitude + half)
            climb += max(Fraction(0), follows - played)
            descent += max(Fraction(0), played - follows)
            played = follows
        figures["climb_m"] = Figure(rounded(climb, 4))
        figures["descent_m"] = Figure(rounded(descent, 4))

    # The kept timed points, as indexes into `points`: a time earlier than
    # the latest kept before it is left out.
    kept = []
    for index, point in enumerate(points):
        if point.time is not None and (not kept or point.time >= points[kept[-1]].time):
            kept.append(index)
    times = [points[k].time for k in kept]
    duration = moving = None
    average = top = None
    if kept:
        duration = times[-1] - times[0]
        moving, moving_metres, undecided = 0, 0.0, False
        for m in range(1, len(kept)):
            first = max(0, m - SPEED_WINDOW)
            # The latest within the window at least ten seconds older, else
            # the window's oldest.
            j = bisect.bisect_right(times, times[m] - SPEED_SPAN, first, m) - 1
            if j < first:
                j = first
            if times[j] == times[m]:
                continue
            speed = (Fraction(distance(earth, points[kept[j]], points[kept[m]]))
                     / Fraction(times[m] - times[j], SECOND))
            top = speed if top is None else max(top, speed)
            if abs(speed - options.moving_speed) <= Fraction(1, 10 ** 9) * max(
                    1, options.moving_speed) and speed != 0:
                undecided = True
            if speed >= options.moving_speed:
                moving += times[m] - times[m - 1]
                moving_metres += along[kept[m]] - along[kept[m - 1]]
        figures["duration_s"] = Figure(rounded(Fraction(duration, SECOND), 3))
        figures["moving_time_s"] = Figure(rounded(Fraction(moving, SECOND), 3), undecided)
        if duration > 0:
            average = Fraction(metres) / Fraction(duration, SECOND)
            figures["average_speed_mps"] = inexact(average, 4)
        if moving > 0:
            moving_speed = Fraction(moving_metres) / Fraction(moving, SECOND)
            figures["moving_speed_mps"] = inexact(moving_speed, 4)
            figures["moving_speed_mps"].uncertain |= undecided
        if top is not None:
            figures["top_speed_mps"] = inexact(top, 4)

    unit, unit_name, speed_name, climb_unit, climb_name = UNITS[options.units]
    parts = [Figure(inexact(Fraction(metres) / unit, 2).text + " " + unit_name,
                    near_tie(Fraction(metres) / unit, 2))]
    if duration is not None:
        parts.append(Figure("%s (moving %s)" % (clock(duration), clock(moving)), undecided))
    for speed, word in ((average, "average"), (top, "top")):
        if speed is not None:
            per_hour = speed * 3600 / unit
            parts.append(Figure("%s %s %s" % (rounded(per_hour, 1), speed_name, word),
                                near_tie(per_hour, 1)))
    if points:
        parts.append(Figure("+%s %s / -%s %s" % (rounded(climb / climb_unit, 0), climb_name,
                                                 rounded(descent / climb_unit, 0), climb_name)))
    return [(name, figures[name]) for name in FIELDS if name in figures], parts


def expected_figures(earth, log, options):
    options = Options(options)
    return [path_figures(earth, path, options) for path in read_log(log)]


# ------------------------------------------------------ the logs

T0 = calendar.timegm((2026, 6, 14, 7, 0, 0))


def labels(seconds, fraction=b"", form="Z"):
    """The labels of a point at `seconds` (UTC) and `fraction` (b".25"):
    "Z", "+03:00" (the local time with its zone), "bare" (no zone, so UTC),
    "iso" (the whole in the first label)."""
    local = seconds + (3 * 3600 if form == "+03:00" else 0)
    date = time_text("%Y-%m-%d", local)
    clock_ = time_text("%H:%M:%S", local) + fraction
    if form == "iso":
        return b"%sT%sZ fix" % (date, clock_)
    zone = {"Z": b"Z", "+03:00": b"+03:00", "bare": b""}[form]
    return b"%s %s%s" % (date, clock_, zone)


def time_text(form, seconds):
    import time
    return time.strftime(form, time.gmtime(seconds)).encode()


class LogText:
    """A log written record by record."""

    def __init__(self):
        self.records = []

    def start(self, name=b"path start"):
        self.records.append(name + b" Start 0")

    def point(self, latitude, longitude, altitude=0, label=b"no time", places=7):
        if not isinstance(latitude, bytes):
            latitude = b"%.*f" % (places, latitude)
        if not isinstance(longitude, bytes):
            longitude = b"%.*f" % (places, (longitude + 180) % 360 - 180)
        self.records.append(b"%s %s %s %d" % (label, latitude, longitude, altitude))

    def line(self, coordinates, name=b"path start"):
        """A path of untimed points, each (latitude, longitude[, altitude])."""
        self.start(name)
        for point in coordinates:
            self.point(*point)
        return self

    def data(self):
        return b"\n".join(self.records) + b"\n"


def moved(latitude, longitude, metres, heading):
    """About `metres` from a point towards `heading` degrees from north."""
    radians = math.radians(heading)
    return (latitude + metres * math.cos(radians) / 111320,
            longitude + metres * math.sin(radians) / (111320 * math.cos(math.radians(latitude))))


def parallel_log(latitude, step, count):
    """A path along a parallel and one that zigzags across it, with hills."""
    log = LogText()
    log.line([(latitude, 10 + i * step, (i * 1237) % 9000 - 2000) for i in range(count)])
    log.line([(latitude + (0.01 if i % 2 else -0.01), 10 + i * step, i * 100)
              for i in range(count)])
    return log.data()


def high_latitude_logs():
    ring = LogText()
    # Round the pole at 89.99°N in steps of 45°, ending where it began.
    ring.line([(89.99, lon) for lon in range(-180, 181, 45)])
    around = LogText()
    # Round the pole at 89.9°N through every quarter, then over it, then
    # onto it and off again; the same at the south pole.
    around.line([(89.9, 0), (89.9, 90), (89.9, 180), (89.9, -90), (89.9, 0)])
    around.line([(89.5, 45), (89.5, -135), (90.0, 0), (89.0, 10)])
    around.line([(-90.0, 0), (-89.99, 100), (-89.99, -80), (-90.0, 120)])
    return ring.data(), around.data()


def antimeridian_log():
    log = LogText()
    log.line([(10.0, 179.5), (10.0, 179.9), (10.1, -179.9), (10.2, -179.5), (10.3, 179.95),
              (10.3, -180.0), (10.4, 180.0)])
    log.line([(-60.0, -179.99), (-60.0, 179.99), (-59.9, -179.99)])
    return log.data()


def duplicates_log():
    log = LogText()
    log.line([(51.5, -0.12), (51.5, -0.12), (51.5, -0.12, 500), (51.501, -0.121),
              (51.501, -0.121), (51.5, -0.12)])
    # A path of one point three times.
    log.line([(51.5, -0.12, 100)] * 3)
    return log.data()


def one_point_log():
    log = LogText()
    log.line([(45.0, 7.0, -150)])
    log.start(b"empty path")
    log.start(b"timed one")
    log.point(45.1, 7.1, 99, labels(T0))
    log.start(b"untimed after")
    log.point(45.2, 7.2, -99999)
    return log.data()


def long_segments_log():
    log = LogText()
    # About 100 km each.
    log.line([(50.0, 10.0, 0), (50.9, 10.0, 100000), (50.9, 11.41, 50000),
              (-0.45, -0.45, 0), (0.45, 0.45, 0)])
    # About 10,000 km each.
    log.line([(0.0, 0.0), (89.9, 0.0), (0.0, 90.0), (-45.0, 150.0), (45.0, -150.0)])
    return log.data()


def antipodal_log():
    log = LogText()
    # Nearly antipodal on the equator, where simple iterations fail to
    # converge, and off it; then exactly antipodal pairs.
    log.line([(0.0, 0.0), (0.0, 179.7), (0.0, 0.0), (0.5, 179.5), (0.0, 0.0)])
    log.line([(30.0, 20.0), (-30.0, -160.0001), (-29.9999, -160.0), (30.0, 20.0)])
    log.line([(0.0, 0.0), (0.0, 180.0), (45.0, 10.0), (-45.0, -170.0), (90.0, 0.0),
              (-90.0, 0.0)])
    return log.data()


def hills_log():
    """Hills of 300 m with a few metres of noise on every point."""
    rng = random.Random(2026)
    log = LogText()
    log.start(b"hills 1")
    latitude, longitude = 46.5, 8.0
    for i in range(900):
        latitude, longitude = moved(latitude, longitude, 20 + rng.random() * 10, 70)
        altitude = round(120000 + 30000 * math.sin(i / 40) + rng.uniform(-300, 300))
        log.point(latitude, longitude, altitude, labels(T0 + i))
    # Steps that the threshold of 2.5 m and of 10 m treat differently.
    log.line([(46.6, 8.1, a) for a in (0, 200, 0, 300, 100, 260, -40, 1200, 800, 1300, 0)],
             b"steps 2")
    return log.data()


def ride_log(laps=1):
    """Rides at 1 Hz with stops, a slow walk, a time that goes back once,
    points without a valid time and two points at the same time; labels of
    every default form, some with a fraction. Each of `laps` laps goes on
    from where and when the one before ended."""
    rng = random.Random(14)
    log = LogText()
    log.start(b"ride 1")
    latitude, longitude, heading, altitude, speed = 60.17, 24.93, 30.0, 3000, 5.0
    second = T0
    phases = [("ride", 240), ("stop", 90), ("walk", 60), ("ride", 200), ("stop", 45),
              ("ride", 150)]
    forms = ["Z", "+03:00", "iso", "bare", "Z", "+03:00"]
    for (kind, length), form in list(zip(phases, forms)) * laps:
        if kind == phases[0][0] and form == forms[0]:
            index = 0  # a lap begins
        centre = (latitude, longitude)
        for _ in range(length):
            second += 1
            index += 1
            if kind == "ride":
                speed = min(9.0, max(3.0, speed + rng.uniform(-0.6, 0.6)))
                heading += rng.uniform(-8, 8)
                latitude, longitude = moved(latitude, longitude, speed, heading)
                # Hills of 40 m over a few minutes, and the receiver's noise.
                altitude = round(3000 + 2000 * math.sin(index / 45) + rng.uniform(-150, 150))
            elif kind == "walk":
                latitude, longitude = moved(latitude, longitude, 0.7, heading)
            else:  # standing, with the jitter of a receiver
                latitude, longitude = moved(*centre, rng.uniform(0, 0.8), rng.uniform(0, 360))
            fraction = b".25" if form == "+03:00" else b""
            log.point(latitude, longitude, altitude, labels(second, fraction, form))
            if index == 100:
                # A glitch 50 m off, 30 s back: kept for the distance only.
                log.point(*moved(latitude, longitude, 50, heading + 90), altitude,
                          labels(second - 30, fraction, form))
            elif index == 130:
                # The same time again, 2 m on.
                log.point(*moved(latitude, longitude, 2, heading), altitude,
                          labels(second, fraction, form))
            elif index in (160, 420):
                # No valid time: none at all, and 31 June.
                log.point(*moved(latitude, longitude, 3, heading), altitude,
                          b"no fix" if index == 160 else b"2026-06-31 07:00:00Z")
            if kind == "stop":
                latitude, longitude = centre
    return log.data()


def burst_log():
    """5,000 points a millisecond apart: standing for 2 s, then going north
    at 3 m/s, so that the speeds look back no further than 4,096 points."""
    log = LogText()
    log.start(b"burst 1")
    for k in range(5000):
        latitude = 45.0 + max(0, k - 2000) * 0.003 / 111132
        log.point(latitude, 7.0, 0, labels(T0 + k // 1000, b".%03d" % (k % 1000)), places=9)
    return log.data()


def unreadable_log():
    log = LogText()
    log.start(b"unreadable 1")
    log.point(51.5, -0.1, 100, labels(T0))
    log.point(b"51,5", -0.1, 200, labels(T0 + 100))   # a decimal comma, with a later time
    log.point(51.501, -0.1, 300, labels(T0 + 10))
    log.point(91.0, -0.1, 9000, labels(T0 + 20))       # beyond the pole
    log.point(51.502, b"E0.1", -9000, labels(T0 + 25))  # a letter
    log.point(51.503, -0.1, 500, labels(T0 + 30))
    log.start(b"unreadable 2")
    log.point(b"51,5", -0.1, 100, labels(T0))
    log.point(51.5, b"180.5", 100, labels(T0 + 5))     # beyond the antimeridian
    return log.data()


def exact_rounding_log():
    """Durations and climbs that fall on a tie of their rounding."""
    log = LogText()
    log.start(b"tie 1")
    # 2.0025 s, if the tenth digit of the first fraction is cut, not rounded.
    log.point(48.0, 2.0, 0, labels(T0, b".0000000009"))
    log.point(48.0001, 2.0, 950, labels(T0 + 2, b".0025"))
    log.start(b"tie 2")
    # 12.5 s, moving all the way; 2.5 m up (with the threshold 0).
    log.point(48.0, 2.0, 0, labels(T0))
    log.point(48.001, 2.0, 250, labels(T0 + 12, b".5"))
    # 3.81 m (12.5 ft) up and 2.5 m down.
    log.line([(48.0, 2.0, 0), (48.0, 2.0, 381), (48.0, 2.0, 131)], b"tie 3")
    return log.data()


def day_long_log():
    """31 hours, so the hours go past 24; the points between are untimed."""
    log = LogText()
    log.start(b"day 1")
    log.point(40.0, -3.0, 65000, labels(T0))
    for i in range(1, 10):
        log.point(40.0 + i * 0.1, -3.0 + i * 0.2, 65000 - i * 1000)
    log.point(41.0, -1.0, 50000, labels(T0 + 30 * 3600 + 59 * 60 + 59, b".5"))
    return log.data()


def same_time_log():
    log = LogText()
    log.start(b"same 1")
    log.point(30.0, 31.0, 100, labels(T0))
    log.point(30.00005, 31.0, 100, labels(T0))
    log.start(b"same 2")
    log.point(30.0, 31.0, 100, labels(T0))
    log.point(30.00005, 31.0, 100, labels(T0))
    log.point(30.0002, 31.0, 100, labels(T0 + 5))
    return log.data()


def several_paths_log(unreadable=True):
    """Points before the first path start, then paths of every kind (those
    with unreadable coordinates left out, if not `unreadable`)."""
    log = LogText()
    log.point(35.0, 139.0, 100, labels(T0, form="iso"))
    log.point(35.001, 139.001, 200, labels(T0 + 20, form="iso"))
    return (log.data() + same_time_log() + (unreadable_log() if unreadable else b"")
            + one_point_log() + antimeridian_log() + exact_rounding_log())


def table():
    """(name, log, options) of every case."""
    ring, around = high_latitude_logs()
    hills, ride, ties = hills_log(), ride_log(), exact_rounding_log()
    return [
        ("equator", parallel_log(0.0, 0.1, 12), []),
        ("60N", parallel_log(60.0, 0.05, 21), []),
        ("80N", parallel_log(80.0, 1.0, 15), []),
        ("89.99N", ring, []),
        ("around a pole", around, []),
        ("across the antimeridian", antimeridian_log(), []),
        ("duplicate points", duplicates_log(), []),
        ("one-point and empty paths", one_point_log(), []),
        ("100 km and 10,000 km segments", long_segments_log(), []),
        ("nearly antipodal", antipodal_log(), []),
        ("hills", hills, []),
        ("hills, threshold 0", hills, ["--climb-threshold=0"]),
        ("hills, threshold 2.5", hills, ["--climb-threshold=2.5"]),
        ("hills, threshold 2.55", hills, ["--climb-threshold=2.55"]),
        ("ride", ride, []),
        ("ride, moving speed 1", ride, ["--moving-speed=1"]),
        ("ride, moving speed 0", ride, ["--moving-speed=0"]),
        ("ride, imperial", ride, ["--units=imperial"]),
        ("ride, nautical", ride, ["--units=nautical"]),
        ("ride, metric named", ride, ["--units=metric"]),
        # Some 2.4 MB: its one path goes on over several pieces of the log.
        ("long ride", ride_log(laps=60), []),
        ("burst beyond the window", burst_log(), []),
        ("unreadable coordinates", unreadable_log(), []),
        ("points at the same time", same_time_log(), []),
        ("ties", ties, []),
        ("ties, threshold 0", ties, ["--climb-threshold=0"]),
        ("ties, threshold 0, imperial", ties, ["--climb-threshold=0", "--units=imperial"]),
        ("ties, nautical", ties, ["--units=nautical"]),
        ("over a day", day_long_log(), []),
        ("several paths", several_paths_log(), []),
    ]


# The forms of document that the figures must be the same in.
FORMS = (("kml", [], ".kml"), ("track", ["--time"], ".kml"), ("span", ["--time=span"], ".kml"),
         ("kmz", [], ".kmz"))


def document_figures(document):
    """Each Placemark's description and its SimpleData, as (name, text)."""
    placemarks = []
    for placemark in ElementTree.fromstring(document).iter(KML + "Placemark"):
        data = placemark.findall(KML + "ExtendedData/" + KML + "SchemaData")
        fields = None
        if len(data) == 1 and data[0].get("schemaUrl") == "#path_statistics":
            fields = [(e.get("name"), e.text or "") for e in data[0]]
        placemarks.append((placemark.findtext(KML + "description"), fields))
    return placemarks


class StatisticsTest(e2e.EndToEndTest):
    @classmethod
    def setUpClass(cls):
        cls.earth = geodesic()
        cls.cases = table()

    def convert(self, log, *options, suffix=".kml", name="t"):
        """The document of `log` (its bytes) converted with `options`: the
        text of the KML, or of the KMZ's doc.kml."""
        log_path = self.log(name + ".log", log)
        document = self.path(name + suffix)
        result = e2e.run(*ANSWERS, *options, log_path, document)
        self.assertEqual((result.status, result.console), (0, b""), result.errors)
        if suffix == ".kmz":
            return e2e.kmz_document(document)
        return e2e.read(document)

    def assertFigures(self, document, expected):
        got = document_figures(document)
        self.assertEqual(len(got), len(expected), "paths")
        for number, ((description, fields), (figures, parts)) in enumerate(
                zip(got, expected), 1):
            with self.subTest(path=number):
                self.assertIsNotNone(fields, "no SchemaData of #path_statistics")
                self.assertEqual([n for n, _ in fields], [n for n, _ in figures],
                                 "the fields present")
                for (name, value), (_, figure) in zip(fields, figures):
                    with self.subTest(field=name):
                        if name == "distance_m":
                            self.assertRegex(value, r"^\d+\.\d{4}$")
                            self.assertLessEqual(abs(float(value) - figure.metres),
                                                 1e-4 + 1e-9 * figure.metres,
                                                 "distance %s, reference %.6f" %
                                                 (value, figure.metres))
                        elif not figure.uncertain:
                            self.assertEqual(value, figure.text)
                prefix = "Path %d: " % number
                with self.subTest(field="description"):
                    self.assertTrue(description.startswith(prefix), description)
                    got_parts = description[len(prefix):].split(", ")
                    self.assertEqual(len(got_parts), len(parts),
                                     "%r, reference %r" % (description, parts))
                    for got_part, part in zip(got_parts, parts):
                        if not part.uncertain:
                            self.assertEqual(got_part, part.text, description)

    def test_figures_of_every_path_in_every_form(self):
        for name, log, options in self.cases:
            expected = expected_figures(self.earth, log, options)
            for form, form_options, suffix in FORMS:
                with self.subTest(case=name, form=form, options=options):
                    document = self.convert(log, "--stats", *form_options, *options,
                                            suffix=suffix)
                    self.assertFigures(document, expected)

    def test_options_in_their_other_forms(self):
        # Values apart from the option, and abbreviated, as getopt_long takes them.
        ride, = [log for name, log, _ in self.cases if name == "ride"]
        expected = expected_figures(self.earth, ride, ["--moving-speed=1", "--units=nautical",
                                                       "--climb-threshold=2.5"])
        document = self.convert(ride, "--stats", "--moving-speed", "1", "--units", "nautical",
                                "--climb-threshold", "2.5")
        self.assertFigures(document, expected)

    def test_times_read_by_the_format_and_offset_of_the_options(self):
        """With --stats alone as with --time: labels in the form that
        --time-format gives, and labels without a zone at --utc-offset, give
        the figures of the same log with the time and zone in the labels."""
        ride, = [log for name, log, _ in self.cases if name == "ride"]
        bare = re.compile(rb"^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(?:\.\d+)?) ", re.M)
        # The labels without a zone (a phase in the middle of the ride) at
        # +03:00 go back three hours: out of the time figures.
        zoned = bare.sub(rb"\1+03:00 ", ride)
        self.assertNotEqual(zoned, ride)
        self.assertNotEqual(expected_figures(self.earth, zoned, []),
                            expected_figures(self.earth, ride, []))
        # Day first with slashes, and no zone at all.
        reordered = re.sub(rb"^(\d{4})-(\d\d)-(\d\d) (\d\d:\d\d:\d\d(?:\.\d+)?)Z ",
                           rb"\3/\2/\1 \4 ", hills_log(), flags=re.M)
        self.assertNotEqual(reordered, hills_log())
        for name, log, options, reference in (
                ("offset", ride, ["--utc-offset=+03:00"], zoned),
                ("format", reordered, ["--time-format=%d/%m/%Y %H:%M:%S"], hills_log())):
            expected = expected_figures(self.earth, reference, [])
            for form, form_options, suffix in FORMS:
                with self.subTest(name, form=form):
                    self.assertFigures(self.convert(log, "--stats", *form_options, *options,
                                                    suffix=suffix), expected)

    def test_the_figures_are_all_that_stats_adds(self):
        """The Schema after the style, one line of ExtendedData after each
        styleUrl and the readable description: without them the document is
        the one without --stats (whose root is the old one where the form has
        no times)."""
        log = several_paths_log() + ride_log()
        one_line = re.compile(
            rb'   <ExtendedData><SchemaData schemaUrl="#path_statistics">'
            rb'(<SimpleData name="[a-z_]+">[^<]*</SimpleData>)+</SchemaData></ExtendedData>'
            + re.escape(e2e.LINE_END))
        for form, form_options, suffix in FORMS:
            with self.subTest(form=form):
                with_stats = self.convert(log, "--stats", *form_options, suffix=suffix)
                without = self.convert(log, *form_options, suffix=suffix, name="plain")
                self.assertIn(TIMED_ROOT, with_stats)
                style_end = e2e.text(b"  </Style>\n")
                self.assertIn(style_end + e2e.text(SCHEMA) + e2e.text(b"  <Placemark>\n"),
                              with_stats)
                stripped = with_stats.replace(e2e.text(SCHEMA), b"", 1)
                self.assertEqual(len(one_line.findall(stripped)), stripped.count(b"<Placemark>"))
                stripped = one_line.sub(b"", stripped)
                stripped = re.sub(rb"<description>(Path \d+): [^<]*</description>",
                                  rb"<description>\1</description>", stripped)
                if form_options:
                    self.assertEqual(stripped.splitlines(), without.splitlines())
                else:
                    # Each path is written whole, as a timed document's, so
                    # its closing lines are indented as those at the end.
                    stripped = stripped.replace(TIMED_ROOT, PLAIN_ROOT, 1)
                    self.assertEqual([line.strip() for line in stripped.splitlines()],
                                     [line.strip() for line in without.splitlines()])
                for placemark in ElementTree.fromstring(with_stats).iter(KML + "Placemark"):
                    tags = [child.tag for child in placemark]
                    geometry = tags[-1]
                    self.assertIn(geometry, (KML + "LineString", GX + "Track"))
                    self.assertEqual(
                        [t for t in tags if t != KML + "TimeSpan"],
                        [KML + "name", KML + "description", KML + "styleUrl",
                         KML + "ExtendedData", geometry])

    def kml_schema(self):
        """A schema of both namespaces that imports OGC's schema of KML 2.2
        and the project's one of the gx: elements by their file URLs."""
        if not os.path.isfile(e2e.TimeTest.OGC_SCHEMA):
            unavailable("ogckml22.xsd is missing: apt-get install python3-mapproxy")
        import pathlib
        schema = self.path("kml.xsd")
        e2e.write(schema, (
            '<?xml version="1.0" encoding="UTF-8"?>\n'
            '<schema xmlns="http://www.w3.org/2001/XMLSchema">\n'
            ' <import namespace="http://www.opengis.net/kml/2.2" schemaLocation="%s"/>\n'
            ' <import namespace="http://www.google.com/kml/ext/2.2" schemaLocation="%s"/>\n'
            '</schema>\n' % (pathlib.Path(e2e.TimeTest.OGC_SCHEMA).as_uri(),
                             pathlib.Path(e2e.TimeTest.GX_SCHEMA).as_uri())).encode())
        return schema

    def test_valid_against_the_kml_schemas(self):
        # Without unreadable coordinates, which a gx:coord keeps as they stand.
        schema = self.kml_schema()
        log = several_paths_log(unreadable=False) + ride_log()
        for options, suffix in ((["--stats"], ".kml"), (["--stats", "--time"], ".kml"),
                                (["--stats", "--time=span"], ".kml"),
                                (["--stats", "--altitude-mode=absolute"], ".kml"),
                                (["--stats", "--time", "--altitude-mode=absolute"], ".kml"),
                                (["--stats"], ".kmz"), (["--stats", "--time"], ".kmz")):
            with self.subTest(options=options, suffix=suffix):
                document = self.path("checked.kml")
                e2e.write(document, self.convert(log, *options, suffix=suffix))
                checked = subprocess.run(
                    [require_tool("xmllint"), "--noout", "--nonet", "--huge", "--schema", schema,
                     document], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                self.assertEqual(checked.returncode, 0, checked.stdout.decode(errors="replace"))

    def test_gdal_libkml_reads_typed_fields(self):
        """GDAL's LIBKML driver (chosen over its KML driver, which reads no
        ExtendedData of a schema) reads every figure as a field of its type."""
        ogrinfo = require_tool("ogrinfo")
        log = several_paths_log() + ride_log()
        for options, suffix in ((["--stats"], ".kml"), (["--stats", "--time=span"], ".kml"),
                                (["--stats"], ".kmz")):
            with self.subTest(options=options, suffix=suffix):
                document = self.path("g" + suffix)
                content = self.convert(log, *options, suffix=suffix, name="g")
                listing = subprocess.run([ogrinfo, "-ro", "-al", document],
                                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                         env=dict(os.environ, GDAL_SKIP="KML"),
                                         timeout=120).stdout.decode()
                self.assertIn("using driver `LIBKML' successful", listing)
                types = dict(re.findall(r"^(\w+): (\w+) \(", listing, re.M))
                self.assertEqual({name: types.get(name) for name in FIELDS},
                                 {name: "Integer" if name == "points" else "Real"
                                  for name in FIELDS})
                features = re.split(r"^OGRFeature\(.*\):\d+$", listing, flags=re.M)[1:]
                placemarks = document_figures(content)
                self.assertEqual(len(features), len(placemarks))
                for number, (feature, (description, fields)) in enumerate(
                        zip(features, placemarks), 1):
                    read = re.findall(r"^  (\w+) \((Integer|Real)\) = (.*)$", feature, re.M)
                    read = [(n, t, v) for n, t, v in read if n in FIELDS]
                    self.assertEqual([n for n, _, _ in read], [n for n, _ in fields], number)
                    for (name, kind, value), (_, text_) in zip(read, fields):
                        if kind == "Integer":
                            self.assertEqual(int(value), int(text_), (number, name))
                        else:
                            self.assertAlmostEqual(float(value), float(text_),
                                                   delta=1e-12 * abs(float(text_)),
                                                   msg=(number, name))
                    self.assertIn("  description (String) = %s\n" % description, feature)

    def test_togeojson_reads_them_as_numbers(self):
        """togeojson (run by Node.js from tests/readers, `npm ci --prefix
        tests/readers`) gives each figure as a numeric feature property."""
        if not os.path.isdir(os.path.join(READERS, "node_modules")):
            unavailable("tests/readers/node_modules is missing: make readers installs it")
        log = several_paths_log() + ride_log()
        for options in (["--stats"], ["--stats", "--time"], ["--stats", "--time=span"]):
            with self.subTest(options=options):
                content = self.convert(log, *options)
                completed = subprocess.run(
                    [require_tool("node"), os.path.join(READERS, "read_statistics.mjs"),
                     self.path("t.kml")], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                    timeout=120)
                self.assertEqual(completed.returncode, 0, completed.stderr.decode())
                features = [json.loads(line) for line in completed.stdout.splitlines()]
                placemarks = document_figures(content)
                self.assertEqual(len(features), len(placemarks))
                for number, (properties, (description, fields)) in enumerate(
                        zip(features, placemarks), 1):
                    self.assertEqual(properties["description"], description)
                    self.assertEqual(sorted(n for n in properties if n in FIELDS),
                                     sorted(n for n, _ in fields), number)
                    for name, text_ in fields:
                        value = properties[name]
                        self.assertIsInstance(value, (int, float), (number, name))
                        self.assertEqual(value, int(text_) if name == "points"
                                         else float(text_), (number, name))

    def test_wrong_values_are_usage_errors(self):
        for argument in ("--climb-threshold=-1", "--climb-threshold=1.234",
                         "--climb-threshold=abc", "--climb-threshold=", "--moving-speed=x",
                         "--moving-speed=-1", "--units=furlongs"):
            option = argument.partition("=")[0]
            with self.subTest(argument=argument):
                result = e2e.run("-q", "--stats", argument, "t.log", "t.kml", cwd=self.dir)
                self.assertEqual(result.status, 2, result.errors)
                self.assertEqual(result.console, e2e.text(e2e.USAGE))
                self.assertIn(option.encode(), result.errors)
                self.assertEqual(os.listdir(self.dir), [])


# ------------------------------------------------- a long walk

WALK_POINTS = 5_000_000
# The walk zigzags between two parallels 0.00003° apart, 0.00004° east each
# step (some 4.6 m at 45°N). Every step is the mirror image of the one
# before, so every step has the same geodesic length, and every pair of
# points ten steps apart is one of two shapes, both of them in the walk's
# first points.
WALK_LATITUDES = (b"45.0000000", b"45.0000300")
WALK_START = -1_000_000_000  # the first longitude, in units of 1e-7°
WALK_STEP = 400


def walk_longitude(i):
    units = WALK_START + i * WALK_STEP
    sign = b"-" if units < 0 else b""
    return b"%s%d.%07d" % (sign, abs(units) // 10 ** 7, abs(units) % 10 ** 7)


def walk_altitude(i):
    """A sawtooth: 0.1 m up a step for 200 steps, then back down at once."""
    return (i % 200) * 10


def write_walk(path, points):
    """A log of one path walked at one step a second from the start of
    2026, the labels in the default form."""
    start = calendar.timegm((2026, 1, 1, 0, 0, 0))
    days = {}
    with open(path, "wb") as out:
        out.write(b"walk 1 Start 0\n")
        for first in range(0, points, 100_000):
            chunk = []
            for i in range(first, min(points, first + 100_000)):
                day, second = divmod(i, 86400)
                if day not in days:
                    days[day] = time_text("%Y-%m-%d", start + day * 86400)
                chunk.append(b"%s %02d:%02d:%02dZ %s %s %d\n" % (
                    days[day], second // 3600, second // 60 % 60, second % 60,
                    WALK_LATITUDES[i % 2], walk_longitude(i), walk_altitude(i)))
            out.write(b"".join(chunk))


class LongWalkTest(e2e.EndToEndTest):
    def test_a_walk_of_five_million_points(self):
        earth = geodesic()
        log = self.path("walk.log")
        write_walk(log, WALK_POINTS)
        document = self.path("walk.kml")
        measure = ON_LINUX_ALONE
        rss_file = self.path("rss")
        if measure and not os.access("/usr/bin/time", os.X_OK):
            unavailable("/usr/bin/time is missing: apt-get install time")
        # GNU time writes the peak resident set size, in kB, to a file of its own.
        prefix = ["/usr/bin/time", "-f", "%M", "-o", rss_file] if measure else []
        completed = subprocess.run(prefix + e2e.RUNNER + [e2e.PROGRAM, *ANSWERS, "--stats",
                                                         log, document],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
        self.assertEqual(completed.returncode, 0, completed.stderr[-2000:])
        # The figures are the last thing before the line itself.
        with open(document, "rb") as f:
            head = f.read(8192)
        os.remove(log)
        os.remove(document)
        (description, fields), = document_figures(head.split(b"<LineString>")[0]
                                                  + b"</Placemark></Document></kml>")
        fields = dict(fields)

        step = earth.Inverse(45.0, -100.0, 45.00003, -99.99996, earth.DISTANCE)["s12"]
        metres = step * (WALK_POINTS - 1)
        self.assertEqual(fields["points"], str(WALK_POINTS))
        self.assertLessEqual(abs(float(fields["distance_m"]) - metres), 1e-4 + 1e-9 * metres,
                             "distance %s, reference %.6f" % (fields["distance_m"], metres))
        # The altitudes, climb and descent, played over every point here.
        half = 500  # 10 m, in hundredths
        played = climb = descent = 0
        for i in range(1, WALK_POINTS):
            altitude = walk_altitude(i)
            follows = min(max(played, altitude - half), altitude + half)
            if follows > played:
                climb += follows - played
            else:
                descent += played - follows
            played = follows
        duration = WALK_POINTS - 1
        # The first points hold every shape of pair that the speeds see.
        first = LogText()
        first.start(b"walk 1")
        for i in range(1000):
            first.records.append(b"%s %s %s %d" % (labels(T0 + i), WALK_LATITUDES[i % 2],
                                                   walk_longitude(i), walk_altitude(i)))
        (figures, _), = expected_figures(earth, first.data(), [])
        top = dict(figures)["top_speed_mps"]
        for name, text_ in (("min_altitude_m", "0.00"), ("max_altitude_m", "19.90"),
                            ("climb_m", rounded(Fraction(climb, 100), 4)),
                            ("descent_m", rounded(Fraction(descent, 100), 4)),
                            ("duration_s", "%d.000" % duration),
                            ("moving_time_s", "%d.000" % duration)):
            self.assertEqual(fields[name], text_, name)
        for name, speed in (("average_speed_mps", Fraction(metres) / duration),
                            ("moving_speed_mps", Fraction(metres) / duration)):
            if not near_tie(speed, 4):
                self.assertEqual(fields[name], rounded(speed, 4), name)
        if not top.uncertain:
            self.assertEqual(fields["top_speed_mps"], top.text)
        if measure:
            with open(rss_file) as f:
                kilobytes = int(f.read().split()[-1])
            self.assertLessEqual(kilobytes, 16 * 1024, "peak resident memory %d kB" % kilobytes)


# Peak memory is the program's own only when it runs alone, not under a
# runner or a sanitizer, on Linux.
ON_LINUX_ALONE = (e2e.ON_LINUX and not e2e.RUNNER and not os.environ.get("ORVATRACE_SANITIZED"))


if __name__ == "__main__":
    if not e2e.PROGRAM:
        sys.exit("ORVATRACE_PROGRAM must name the program to test")
    required_tool.main()
