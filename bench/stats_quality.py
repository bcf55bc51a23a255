#!/usr/bin/env python3
"""Measures the quality of the --stats figures on synthetic noisy rides.

Usage: stats_quality.py PROGRAM WORK_DIR

Generates deterministic 1 Hz rides whose true distance, moving time and
climb are known, with the noise of a consumer receiver (each axis a
first-order autoregressive process: 2.5 m east and north, 4 m up), writes
each as a log into WORK_DIR, converts it with `--stats --time` and prints a
table of the relative errors of climb_m, moving_time_s and distance_m over
the rides against their goals, beside the same figures computed here by
the documented rules (the "rule model", with the local-plane distance for
the geodesic one), which tells a miss of the rules from a miss of the
program. Flat rides (true climb 0, the same noise) compare the climb at the
default threshold with the sum of every rise (--climb-threshold=0).

Exits with status 1, after the table, when a goal is missed or the program
gives no figures.
"""

import bisect
import datetime
import math
import os
import random
import subprocess
import sys
import xml.etree.ElementTree as ET

SEED = 20260517
RIDES = 36
FLAT_RIDES = 4

# WGS84.
A = 6378137.0
F = 1 / 298.257223563
E2 = F * (2 - F)

# The receiver's noise: stationary standard deviation (m) and the
# correlation from one second to the next, per axis.
HORIZONTAL_SIGMA, HORIZONTAL_RHO = 2.5, 0.95
VERTICAL_SIGMA, VERTICAL_RHO = 4.0, 0.97

# The program's defaults, which the rule model uses too.
CLIMB_THRESHOLD = 10.0
MOVING_SPEED = 0.5
WINDOW_SECONDS = 10.0
WINDOW_POINTS = 4096

GOALS = {"climb": 30.0, "moving": 5.0, "distance": 6.0}
FLAT_GOAL = 10.0

KML = "{http://www.opengis.net/kml/2.2}"
OPTIONS = ["-q", "-n", "Ride", "-d", "", "-c", "ff0000ff", "-w", "4", "-p", "7f00ff00"]


def radii(latitude):
    """The meridian (M) and prime vertical (N) radii of curvature at a
    latitude in radians."""
    s = math.sin(latitude)
    w = 1 - E2 * s * s
    return A * (1 - E2) / w ** 1.5, A / math.sqrt(w)


class Noise:
    """x_t = rho x_{t-1} + sigma sqrt(1 - rho^2) w_t, w_t standard normal,
    started from its stationary distribution, so that every sample has the
    standard deviation sigma."""

    def __init__(self, rng, sigma, rho):
        self.rng, self.rho = rng, rho
        self.scale = sigma * math.sqrt(1 - rho * rho)
        self.x = rng.gauss(0, sigma)

    def next(self):
        value = self.x
        self.x = self.rho * self.x + self.scale * self.rng.gauss(0, 1)
        return value


class Profile:
    """The true altitude as a function of the distance ridden: hills of 6
    to 25 m, each a rise and a fall of its height, each a half cosine at a
    grade of 2 to 8 %, with level stretches between some of them; smooth, so
    that its climb is the sum of its rises."""

    def __init__(self, rng, base, flat):
        self.rng, self.flat = rng, flat
        self.segments = []  # (start, length, altitude at start, change)
        self.starts = []
        self.end, self.altitude, self.up, self.height = 0.0, base, True, 0.0

    def extend(self, distance):
        while self.end <= distance:
            rng = self.rng
            if self.flat:
                length, change = 1000.0, 0.0
            elif rng.random() < 0.3:
                length, change = rng.uniform(50, 400), 0.0
            else:
                # A hill: a rise and the fall of the same height after it.
                if self.up:
                    self.height = rng.uniform(6, 25)
                length = self.height / rng.uniform(0.02, 0.08)
                change = self.height if self.up else -self.height
                self.up = not self.up
            self.segments.append((self.end, length, self.altitude, change))
            self.starts.append(self.end)
            self.end += length
            self.altitude += change

    def at(self, distance):
        self.extend(distance)
        index = bisect.bisect_right(self.starts, distance) - 1
        start, length, altitude, change = self.segments[index]
        u = (distance - start) / length
        return altitude + change * (1 - math.cos(math.pi * u)) / 2

    def rises(self, distance):
        """The sum of the rises up to `distance`, from the segments."""
        total = 0.0
        for start, length, altitude, change in self.segments:
            if start >= distance or change <= 0:
                continue
            total += self.at(min(distance, start + length)) - altitude
        return total


def speeds(rng, steps):
    """The true speed (m/s) of each 1 s step: cruising between 1.5 and 11
    m/s towards a target drawn anew every 20 to 120 s (at most 0.25 m/s^2),
    and every 2 to 10 minutes of riding a stop of 15 to 90 s of speed
    exactly 0, braked into at 1.5 m/s^2 and left at 1 m/s^2."""
    result = []
    v = rng.uniform(3, 8)
    target, target_left = v, 0
    until_stop = rng.uniform(120, 600)
    while len(result) < steps:
        if until_stop <= 0:
            while v > 0:
                v = max(0.0, v - 1.5)
                if v > 0:
                    result.append(v)
            result.extend([0.0] * rng.randint(15, 90))
            v = 0.0
            while v < 1.5:
                v += 1.0
                result.append(v)
            until_stop = rng.uniform(120, 600)
            continue
        if target_left <= 0:
            target, target_left = rng.uniform(1.5, 11), rng.randint(20, 120)
        v += max(-0.25, min(0.25, target - v))
        v = max(1.5, min(11.0, v))
        result.append(v)
        target_left -= 1
        until_stop -= 1
    return result[:steps]


class Ride:
    """One ride: its points as written in the log, and its true figures."""

    def __init__(self, seed, number, flat=False):
        rng = random.Random(seed)
        self.number, self.flat = number, flat
        steps = rng.randint(20 * 60, 60 * 60)
        latitude = math.radians(rng.uniform(40, 55))
        longitude = math.radians(rng.uniform(-5, 25))
        profile = Profile(rng, rng.uniform(50, 800), flat)
        step_speeds = speeds(rng, steps)
        start = datetime.datetime(2026, 5, 1, tzinfo=datetime.timezone.utc) + \
            datetime.timedelta(days=number, seconds=rng.randrange(6 * 3600, 10 * 3600))
        east_noise = Noise(rng, HORIZONTAL_SIGMA, HORIZONTAL_RHO)
        north_noise = Noise(rng, HORIZONTAL_SIGMA, HORIZONTAL_RHO)
        up_noise = Noise(rng, VERTICAL_SIGMA, VERTICAL_RHO)

        heading = rng.uniform(0, 2 * math.pi)
        turn = 0.0  # rad/s, an autoregressive process of its own
        turn_sigma, turn_rho = math.radians(1.5), 0.98
        ridden = 0.0
        self.true_altitudes, self.noise, self.true_points = [], [], []
        self.times, self.latitudes, self.longitudes, self.altitudes = [], [], [], []
        self.lines = ["Ride %d Start x" % number]
        for k in range(steps + 1):
            m, n = radii(latitude)
            e_noise, n_noise, u_noise = east_noise.next(), north_noise.next(), up_noise.next()
            self.noise.append((e_noise, n_noise, u_noise))
            self.true_points.append((latitude, longitude))
            true_altitude = profile.at(ridden)
            self.true_altitudes.append(true_altitude)
            lat = "%.7f" % math.degrees(latitude + n_noise / m)
            lon = "%.7f" % math.degrees(longitude + e_noise / (n * math.cos(latitude)))
            alt = round((true_altitude + u_noise) * 100)
            when = start + datetime.timedelta(seconds=k)
            self.lines.append("%s %s %s %d" % (when.strftime("%Y-%m-%d %H:%M:%SZ"), lat, lon, alt))
            self.times.append(float(k))
            self.latitudes.append(math.radians(float(lat)))
            self.longitudes.append(math.radians(float(lon)))
            self.altitudes.append(alt / 100)
            if k == steps:
                break
            # The true path: a step in the local east/north plane, carried to
            # latitude and longitude by the radii where it starts.
            v = step_speeds[k]
            if v > 0:
                turn = turn_rho * turn + turn_sigma * math.sqrt(1 - turn_rho ** 2) * rng.gauss(0, 1)
                turn = max(-math.radians(4), min(math.radians(4), turn))
                heading += turn
            longitude += v * math.sin(heading) / (n * math.cos(latitude))
            latitude += v * math.cos(heading) / m
            ridden += v
        # The stops, but one that the end of the ride cuts short.
        self.stops = [len(run) for run in "".join(
            "0" if v == 0 else "1" for v in step_speeds).split("1")[:-1] if run]
        self.cruise = [v for v in step_speeds if v >= 1.5]
        self.true_distance = sum(step_speeds)
        self.true_moving = float(sum(1 for v in step_speeds if v > 0))
        self.true_climb = sum(max(0.0, b - a) for a, b in
                              zip(self.true_altitudes, self.true_altitudes[1:]))
        self.profile_climb = profile.rises(ridden)

    def write(self, path):
        with open(path, "w") as f:
            f.write("\n".join(self.lines) + "\n")


def plane_distance(lat1, lon1, lat2, lon2):
    """The local-plane length between two points, by the radii at their
    mean latitude: within a millionth of the geodesic one at these lengths."""
    m, n = radii((lat1 + lat2) / 2)
    return math.hypot(m * (lat2 - lat1), n * math.cos((lat1 + lat2) / 2) * (lon2 - lon1))


def climb(altitudes, threshold):
    """The climb by the play operator of width `threshold`."""
    half = threshold / 2
    y = altitudes[0]
    total = 0.0
    for a in altitudes[1:]:
        new = min(max(y, a - half), a + half)
        total += max(0.0, new - y)
        y = new
    return total


def model(ride, threshold=CLIMB_THRESHOLD):
    """climb_m, moving_time_s and distance_m by the documented rules."""
    lat, lon = ride.latitudes, ride.longitudes
    steps = [plane_distance(lat[i - 1], lon[i - 1], lat[i], lon[i]) for i in range(1, len(lat))]
    # Every point of these rides has a time and the times rise, so every
    # point is kept.
    times = ride.times
    moving = 0.0
    for i in range(1, len(times)):
        first = max(0, i - WINDOW_POINTS)
        old = bisect.bisect_right(times, times[i] - WINDOW_SECONDS, first, i) - 1
        j = old if old >= first else first
        if times[j] == times[i]:
            continue
        if plane_distance(lat[j], lon[j], lat[i], lon[i]) / (times[i] - times[j]) >= MOVING_SPEED:
            moving += times[i] - times[i - 1]
    return {"climb": climb(ride.altitudes, threshold), "moving": moving, "distance": sum(steps)}


def check_generator(rides):
    """The noise's standard deviation and correlation at one second per
    axis, pooled over the rides, and how far the true figures are from what
    the true path and profile give by other means."""
    lines = []
    for axis, name, sigma, rho in ((0, "east", HORIZONTAL_SIGMA, HORIZONTAL_RHO),
                                   (1, "north", HORIZONTAL_SIGMA, HORIZONTAL_RHO),
                                   (2, "up", VERTICAL_SIGMA, VERTICAL_RHO)):
        sum_xx = sum_xy = count = 0.0
        for ride in rides:
            x = [noise[axis] for noise in ride.noise]
            sum_xx += sum(v * v for v in x)
            sum_xy += sum(a * b for a, b in zip(x, x[1:]))
            count += len(x)
        std = math.sqrt(sum_xx / count)
        lines.append("%s %.2f m (%.2f), rho %.3f (%.3f)" % (name, std, sigma, sum_xy / sum_xx, rho))
    climb_gap = max(abs(ride.true_climb - ride.profile_climb) for ride in rides)
    distance_gap = max(abs(sum(plane_distance(*a, *b) for a, b in
                               zip(ride.true_points, ride.true_points[1:])) /
                           ride.true_distance - 1) for ride in rides if ride.true_distance > 0)
    print("generator: noise std and one-second correlation (intended): " + "; ".join(lines))
    print("generator: true climb from the 1 Hz samples vs the profile's rises: at most %.3f m apart"
          % climb_gap)
    stops = [stop for ride in rides for stop in ride.stops]
    print("generator: %d stops of %d to %d s, %.1f stops an hour; cruising at %.1f to %.1f m/s" %
          (len(stops), min(stops), max(stops),
           len(stops) / (sum(ride.times[-1] for ride in rides) / 3600),
           min(v for ride in rides for v in ride.cruise),
           max(v for ride in rides for v in ride.cruise)))
    print("generator: true distance vs the length of the true latitudes and longitudes: at most"
          " %.1e apart" % distance_gap)


def run(program, log, document, extra):
    command = [program] + OPTIONS + ["--stats", "--time"] + extra + [log, document]
    result = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        return None, "%s: exit status %d: %s" % (" ".join(command), result.returncode,
                                                 result.stderr.strip().splitlines()[-1:])
    placemarks = ET.parse(document).getroot().iter(KML + "Placemark")
    figures = [{data.get("name"): float(data.text) for data in placemark.iter(KML + "SimpleData")}
               for placemark in placemarks]
    if len(figures) != 1:
        return None, "%s: %d placemarks, not 1" % (log, len(figures))
    names = {"climb": "climb_m", "moving": "moving_time_s", "distance": "distance_m"}
    missing = [name for name in names.values() if name not in figures[0]]
    if missing:
        return None, "%s: no %s" % (log, ", ".join(missing))
    return {key: figures[0][name] for key, name in names.items()}, None


def error(measured, true):
    return 100.0 * (measured - true) / true


def span(values):
    if not values:
        return "—", "—"
    return "%+.1f %%" % min(values), "%+.1f %%" % max(values)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    program, work_dir = sys.argv[1], sys.argv[2]
    os.makedirs(work_dir, exist_ok=True)
    rides = [Ride(SEED * 1000 + k, k + 1) for k in range(RIDES)]
    flats = [Ride(SEED * 1000 + 500 + k, RIDES + k + 1, flat=True) for k in range(FLAT_RIDES)]

    measured = {key: [] for key in GOALS}
    modelled = {key: [] for key in GOALS}
    largest_gap = {key: 0.0 for key in GOALS}
    problem = None
    for ride in rides:
        log = os.path.join(work_dir, "stats_ride_%02d.log" % ride.number)
        document = log[:-len(".log")] + ".kml"
        ride.write(log)
        rule = model(ride)
        true = {"climb": ride.true_climb, "moving": ride.true_moving,
                "distance": ride.true_distance}
        for key in GOALS:
            modelled[key].append(error(rule[key], true[key]))
        if problem is None:
            figures, problem = run(program, log, document, [])
            if figures is not None:
                for key in GOALS:
                    measured[key].append(error(figures[key], true[key]))
                    largest_gap[key] = max(largest_gap[key], abs(figures[key] - rule[key]))
                os.remove(document)
        if problem is None:
            os.remove(log)

    flat_measured, flat_modelled = [], []
    for ride in flats:
        log = os.path.join(work_dir, "stats_flat_%02d.log" % ride.number)
        document = log[:-len(".log")] + ".kml"
        ride.write(log)
        flat_modelled.append(100.0 * climb(ride.altitudes, CLIMB_THRESHOLD) /
                             climb(ride.altitudes, 0.0))
        if problem is None:
            default, problem = run(program, log, document, [])
        if problem is None:
            every, problem = run(program, log, document, ["--climb-threshold=0"])
        if problem is None:
            flat_measured.append(100.0 * default["climb"] / every["climb"])
            os.remove(document)
            os.remove(log)

    check_generator(rides + flats)
    hours = sum(ride.times[-1] for ride in rides) / 3600
    print("%d rides of %.0f to %.0f min (%.1f h), %d flat rides; 1 Hz; noise 2.5 m (rho 0.95)"
          " east and north, 4 m (rho 0.97) up" %
          (len(rides), min(r.times[-1] for r in rides) / 60, max(r.times[-1] for r in rides) / 60,
           hours, len(flats)))
    print()
    print("| measure | goal | program min | program max | rule model min | rule model max | met |")
    print("|---|---:|---:|---:|---:|---:|---|")
    missed = []
    names = {"climb": "climb", "moving": "moving time", "distance": "distance"}
    for key, goal in GOALS.items():
        met = bool(measured[key]) and all(abs(value) <= goal for value in measured[key])
        if not met:
            missed.append(names[key])
        print("| %s vs true | ±%g %% | %s | %s | %s | %s | %s |" %
              ((names[key], goal) + span(measured[key]) + span(modelled[key]) +
               ("yes" if met else "NO",)))
    outside = []
    for key, goal in GOALS.items():
        for ride, value in zip(rides, measured[key]):
            if abs(value) > goal:
                outside.append("%s of ride %d %+.1f %%" % (names[key], ride.number, value))
    met = bool(flat_measured) and all(value < FLAT_GOAL for value in flat_measured)
    if not met:
        missed.append("flat climb")
    low, high = span(flat_measured)
    model_low, model_high = span(flat_modelled)
    print("| flat: climb at %g m vs sum of every rise | < %g %% | %s | %s | %s | %s | %s |" %
          (CLIMB_THRESHOLD, FLAT_GOAL, low.lstrip("+"), high.lstrip("+"), model_low.lstrip("+"),
           model_high.lstrip("+"), "yes" if met else "NO"))
    print()
    if problem is not None:
        print("no figures from the program: %s" % problem)
        sys.exit(1)
    print("program vs rule model, largest difference: climb %.4f m, moving time %.3f s,"
          " distance %.4f m" % (largest_gap["climb"], largest_gap["moving"],
                                largest_gap["distance"]))
    if missed:
        print("goals missed: %s" % ", ".join(missed))
        if outside:
            print("outside their goals: %s" % "; ".join(outside))
        for ride, value in zip(flats, flat_measured):
            if value >= FLAT_GOAL:
                print("flat ride %d: %.1f %%" % (ride.number, value))
        sys.exit(1)
    print("every goal met")


if __name__ == "__main__":
    main()
