#!/usr/bin/env bash
# doc/render_track.sh draws every form of document the program writes (the
# default one, --time, --time=span, and KMZ): each is drawn from the same
# paths and labels, into a PNG with a line a path in the document's colour,
# and the label of a path that starts at the east end of the map stays
# inside the picture. A document without a path is refused, with no picture.
set -u
script=$(realpath "$1")
program=$(realpath "$2")
status=0
fail() { echo "FAIL: $*"; status=1; }
# shellcheck source=tests/required_tool.sh
source "$(dirname "$0")/required_tool.sh"
require_tool gnuplot gnuplot-nox
require_tool xmllint libxml2-utils
require_tool python3 python3
require_tool unzip unzip

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder" || exit 1
# Four paths that cross nowhere: the first starts at the map's east end,
# the third has no times, so that a timed document holds a LineString
# beside its tracks, and the last has a name of XML's and gnuplot's special
# characters, too long to be drawn whole.
cat >trip.log <<'EOF'
2024-06-01 10:00:00 Start 0
2024-06-01 10:00:00 60.1700000 25.0500000 1250
2024-06-01 10:00:10 60.1750000 25.0000000 1260
2024-06-01 10:00:20 60.1800000 24.9500000 1270
2024-06-01 11:00:00 Start 0
2024-06-01 11:00:00 60.1900000 24.9000000 -500
2024-06-01 11:00:10 60.2000000 24.9200000 -510
no times Start 0
no times 60.1600000 24.9400000 100
no times 60.1650000 24.9450000 100
Rock'n"roll&<co> a-label-far-too-long-for-a-picture Start 0
2024-06-01 12:00:00 60.1500000 24.9000000 0
2024-06-01 12:00:10 60.1500000 24.9300000 0
EOF
# What every form is drawn from, whichever way it holds its points: the
# paths, two blank lines apart, and where each starts with its name.
expected_paths=$(printf '%s\n' "25.0500000 60.1700000" "25.0000000 60.1750000" \
  "24.9500000 60.1800000" "" "" "24.9000000 60.1900000" "24.9200000 60.2000000" "" "" \
  "24.9400000 60.1600000" "24.9450000 60.1650000" "" "" "24.9000000 60.1500000" \
  "24.9300000 60.1500000")
expected_labels=$(printf '%s\t%s\t%s\n' \
  25.0500000 60.1700000 "LOG: 2024-06-01 10:00:00" \
  24.9000000 60.1900000 "LOG: 2024-06-01 11:00:00" \
  24.9400000 60.1600000 "LOG: no times" \
  24.9000000 60.1500000 "LOG: Rock'n\"roll&<co> a-label-far-too-l…")

# How many lines of the colour RRGGBB a PNG shows (its pixels near that
# colour, in groups that touch), and whether the picture's last twenty
# columns hold nothing but its white background in the rows of the plot
# (those with pixels of the plot's own background), as they do unless a
# label runs into the edge, which cuts it.
inspect() {
  python3 - "$1" "$2" <<'PYTHON'
import struct
import sys
import zlib

data = open(sys.argv[1], "rb").read()
if data[:8] != b"\x89PNG\r\n\x1a\n":
    sys.exit("not a PNG")
chunks, at = {}, 8
while at < len(data):
    size, kind = struct.unpack(">I4s", data[at:at + 8])
    chunks.setdefault(kind, []).append(data[at + 8:at + 8 + size])
    at += 12 + size
width, height, depth, color_type, _, _, interlace = struct.unpack(">IIBBBBB", chunks[b"IHDR"][0])
if depth != 8 or color_type not in (2, 6) or interlace:
    sys.exit("an 8-bit RGB or RGBA PNG, not interlaced, is all this reads")
step = 3 if color_type == 2 else 4
raw = zlib.decompress(b"".join(chunks[b"IDAT"]))
stride = width * step
rows, before = [], bytearray(stride)
for y in range(height):
    line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
    kind, row = line[0], bytearray(line[1:])
    for x in range(stride):
        left = row[x - step] if x >= step else 0
        up, corner = before[x], before[x - step] if x >= step else 0
        if kind == 1:
            row[x] = (row[x] + left) & 0xFF
        elif kind == 2:
            row[x] = (row[x] + up) & 0xFF
        elif kind == 3:
            row[x] = (row[x] + (left + up) // 2) & 0xFF
        elif kind == 4:
            p = left + up - corner
            pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
            row[x] = (row[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
    rows.append(row)
    before = row
wanted = bytes.fromhex(sys.argv[2])
near = {(x, y) for y, row in enumerate(rows) for x in range(width)
        if all(abs(a - b) < 80 for a, b in zip(row[x * step:x * step + 3], wanted))}
lines = 0
while near:
    lines += 1
    todo = [near.pop()]
    while todo:
        x, y = todo.pop()
        for neighbour in ((x + dx, y + dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1)):
            if neighbour in near:
                near.remove(neighbour)
                todo.append(neighbour)
plot = bytes.fromhex("eef2e6")
plot_rows = [row for row in rows if any(row[x:x + 3] == plot for x in range(0, stride, step))]
edge_clear = len(plot_rows) > 0 and all(row[x:x + 3] == b"\xff\xff\xff" for row in plot_rows
                                        for x in range((width - 20) * step, stride, step))
print(lines, "clear" if edge_clear else "marked")
PYTHON
}

# The lines are pure green, a colour nothing else in the picture has.
for form in plain:trip.kml time:trip.kml span:trip.kml kmz:trip.kmz time-kmz:trip.kmz; do
  name=${form%%:*} document=${form#*:}
  case $name in
    plain | kmz) options=() ;;
    time | time-kmz) options=(--time) ;;
    span) options=(--time=span) ;;
  esac
  rm -rf "$document" picture.png data
  mkdir data
  "$program" -q -n "Trip's \"end\"" -d "" -c ff00ff00 -w 3 -p 7f00ff00 "${options[@]}" \
    trip.log "$document" 2>/dev/null || { fail "$name: the program failed"; continue; }
  if ! output=$(RENDER_TRACK_DATA=data bash "$script" "$document" picture.png 2>&1); then
    fail "$name: render_track.sh failed: $output"
    continue
  fi
  [ -z "$output" ] || fail "$name: render_track.sh said: $output"
  [ "$(cat data/paths.dat)" = "$expected_paths" ] ||
    { fail "$name: the paths drawn are:"; cat data/paths.dat; }
  [ "$(cat data/labels.txt)" = "$expected_labels" ] ||
    { fail "$name: the labels drawn are:"; cat data/labels.txt; }
  grep -qxF "set title 'Trip''s \"end\"' noenhanced" data/plot.gp ||
    fail "$name: the title is not the document's name"
  read -r lines edge < <(inspect picture.png 00ff00) || { fail "$name: no PNG"; continue; }
  [ "$lines" = 4 ] || fail "$name: $lines lines drawn, not one a path"
  [ "$edge" = clear ] || fail "$name: a label reaches the picture's right edge"
done

# A document without a path.
"$program" -q -n Empty -d "" -c ff00ff00 -w 3 -p 7f00ff00 /dev/null empty.kml 2>/dev/null ||
  fail "the program failed on an empty log"
rm -f picture.png
if output=$(bash "$script" empty.kml picture.png 2>&1); then
  fail "a document without a path was drawn"
elif [ "$output" != "no path in empty.kml" ]; then
  fail "a document without a path: $output"
fi
[ ! -e picture.png ] || fail "a document without a path left a picture"
exit $status
