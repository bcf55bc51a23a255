#!/usr/bin/env bash
# Draws the paths of a KML document as a map viewer shows them: each path's
# line, in the document's line colour and width, on a plain map background
# with a grid of degrees, starts marked and labelled with the path's name.
#
# Every form of document that orvatrace writes is drawn: the default one and
# that of --time=span (LineStrings, "longitude,latitude,altitude" tuples),
# that of --time (gx:Track, one "longitude latitude altitude" gx:coord a
# point; paths without times are LineStrings in it), and any of them as KMZ
# (its doc.kml). Fails, drawing nothing, when the document has no path.
#
# Usage: doc/render_track.sh DOCUMENT.kml|DOCUMENT.kmz PICTURE.png
# With RENDER_TRACK_DATA naming a folder, what gnuplot is given is left
# there: paths.dat, labels.txt and plot.gp (see below).
# Needs xmllint (libxml2-utils), awk, gnuplot (gnuplot-nox), and unzip for
# a KMZ.
set -euo pipefail
document=$1
picture=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A KMZ is a ZIP archive, which begins with the signature "PK\3\4"; its
# document is doc.kml.
kml=$document
if [ "$(head -c 4 "$document" | od -An -tx1 | tr -d ' \n')" = 504b0304 ]; then
  kml=$work/doc.kml
  unzip -p "$document" doc.kml >"$kml"
fi

# --huge: a LineString of a long path is one text of more than libxml2's
# usual 10 MB limit.
xpath() { xmllint --huge --xpath "$1" "$kml" 2>/dev/null || true; }

# In document order, each Placemark's name, its LineStrings' coordinates,
# and its gx:Tracks' gx:coords, after the track's first child, which marks
# where a track begins (the tracks of a gx:MultiTrack follow each other).
any() { echo "*[local-name()='$1']"; }
placemark="//$(any Placemark)"
path_nodes="$placemark/$(any name) | $placemark//$(any coordinates) \
  | $placemark//$(any Track)/*[1] | $placemark//$(any Track)/$(any coord)"

# paths.dat: one block of "longitude latitude" lines a path, blocks apart by
# two blank lines, as gnuplot's `index` counts them; labels.txt: where each
# Placemark's first path starts, and the Placemark's name. Points whose
# longitude or latitude is no number are left out. Bytes, not characters,
# in the C locale: a name is cut at 40 characters, never inside one.
xpath "$path_nodes" | LC_ALL=C awk -v paths="$work/paths.dat" -v labels="$work/labels.txt" \
  -v count="$work/count.txt" '
  function number(text) { return text ~ /^[-+]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][-+]?[0-9]+)?$/ }
  function unescape(text) {
    gsub(/&lt;/, "<", text); gsub(/&gt;/, ">", text); gsub(/&quot;/, "\"", text)
    gsub(/&apos;/, "'\''", text); gsub(/&amp;/, "\\&", text)
    return text
  }
  function label(text,   characters, cut, kept, i, byte) {
    text = unescape(text)
    gsub(/[ \t\r\n]+/, " ", text); sub(/^ /, "", text); sub(/ $/, "", text)
    characters = text
    if (gsub(/[^\200-\277]/, "&", characters) <= 40) return text
    # The first 39 characters and an ellipsis.
    for (i = 1; i <= length(text); i++) {
      byte = substr(text, i, 1)
      if (byte !~ /[\200-\277]/ && ++kept > 39) break
      cut = cut byte
    }
    return cut "\342\200\246"
  }
  function end_path() { points = 0 }
  function point(longitude, latitude) {
    if (!number(longitude) || !number(latitude)) return
    if (points++ == 0) {
      if (blocks++) printf "\n\n" > paths
      if (named) { printf "%s\t%s\t%s\n", longitude, latitude, name > labels; named = 0 }
    }
    print longitude, latitude > paths
  }
  function tuples(text,   n, i, t, c) {
    n = split(text, t, /[ \t\r\n]+/)
    for (i = 1; i <= n; i++) if (t[i] != "") { split(t[i], c, ","); point(c[1], c[2]) }
  }
  # Each tag of a line in turn; the text between tags goes to the element
  # that is open: a name or a gx:coord whole, coordinates as they come.
  {
    rest = $0 "\n"
    for (;;) {
      found = match(rest, /<[^>]*>/)
      text = found ? substr(rest, 1, RSTART - 1) : rest
      if (open == "coordinates") tuples(text)
      else if (open != "") content = content text
      if (!found) break
      tag = substr(rest, RSTART + 1, RLENGTH - 2)
      rest = substr(rest, RSTART + RLENGTH)
      closing = sub(/^\//, "", tag); empty = sub(/\/$/, "", tag)
      sub(/[ \t\r\n].*/, "", tag); sub(/.*:/, "", tag)
      if (closing) {
        if (tag != open) continue
        if (tag == "name") { name = label(content); named = 1 }
        else if (tag == "coord") { split(content, c, /[ \t\r\n]+/); if (c[1] == "") { c[1] = c[2]; c[2] = c[3] }
                                   point(c[1], c[2]) }
        else end_path()
        open = ""
      } else if (tag == "name" || tag == "coordinates" || tag == "coord") {
        if (tag != "coord" || last != "coord") end_path()
        if (tag == "name") { named = 0; if (empty) { name = ""; named = 1 } }
        if (!empty) { open = tag; content = "" }
        last = tag
      } else {
        end_path(); last = tag
      }
    }
  }
  END { print blocks + 0 > count }'
touch "$work/labels.txt"
paths=$(cat "$work/count.txt")
[ "$paths" -gt 0 ] || { echo "no path in $document" >&2; exit 1; }

# KML colours are aabbggrr; gnuplot takes #rrggbb.
color=$(xpath "string(//*[local-name()='LineStyle']/*[local-name()='color'])")
if [[ $color =~ ^[0-9a-fA-F]{8}$ ]]; then
  rgb="#${color:6:2}${color:4:2}${color:2:2}"
else
  rgb="#ff0000"
fi
width=$(xpath "string(//*[local-name()='LineStyle']/*[local-name()='width'])")
[[ $width =~ ^[0-9]+([.][0-9]+)?$ ]] || width=2
title=$(xpath "string(//*[local-name()='Document']/*[local-name()='name'])")

# Degrees of longitude are shorter than those of latitude by the cosine of
# the latitude: shape the plot so that the map is not stretched.
ratio=$(awk 'NF == 2 { if (n++ == 0) { x0 = x1 = $1; y0 = y1 = $2 }
                       if ($1 < x0) x0 = $1; if ($1 > x1) x1 = $1
                       if ($2 < y0) y0 = $2; if ($2 > y1) y1 = $2; sum += $2 }
             END { w = (x1 - x0) * cos(sum / n * 3.14159265 / 180); h = y1 - y0
                   if (w <= 0) w = 1e-6; printf "%.6f", (h > 0 ? h : w) / w }' "$work/paths.dat")

# A text in gnuplot's single quotes, in which only a quote is doubled.
quoted() { local text=${1//\'/\'\'}; printf "'%s'" "$text"; }

{
  echo "set terminal pngcairo size 960,720 font 'DejaVu Sans,11'"
  echo "set title $(quoted "$title") noenhanced"
  echo "set object 1 rectangle from graph 0,0 to graph 1,1 behind fillcolor rgb '#eef2e6' fillstyle solid noborder"
  echo "set grid lc rgb '#c8cfc0' lw 1"
  echo "set xlabel 'longitude (°E)'; set ylabel 'latitude (°N)'"
  echo "set size ratio $ratio"
  echo "set xtics format '%.3f'; set ytics format '%.3f'"
  echo "set key off"
  echo "set offsets graph 0.08, graph 0.08, graph 0.08, graph 0.08"
  # Drawn once unseen, for where the plot lies in the picture (in pixels
  # from its lower left corner) and the ranges it shows, so that each label
  # can be put where all of it is inside the picture.
  echo "set output '/dev/null'"
  echo "plot for [i=0:$((paths - 1))] '$work/paths.dat' index i using 1:2 with lines lw $width lc rgb '$rgb', \\"
  echo "     for [i=0:$((paths - 1))] '$work/paths.dat' index i every ::0::0 using 1:2 with points pt 7 ps 1.2 lc rgb '#333333'"
  echo "picture_width = GPVAL_TERM_XSIZE / GPVAL_TERM_SCALE"
  echo "x_pixel(x) = GPVAL_TERM_XMIN + (x - GPVAL_X_MIN) / (GPVAL_X_MAX - GPVAL_X_MIN) * (GPVAL_TERM_XMAX - GPVAL_TERM_XMIN)"
  echo "y_pixel(y) = GPVAL_TERM_YMIN + (y - GPVAL_Y_MIN) / (GPVAL_Y_MAX - GPVAL_Y_MIN) * (GPVAL_TERM_YMAX - GPVAL_TERM_YMIN)"
  # Each start's label lies to the right of it, or to its left where the
  # picture ends too soon, or else ends at the picture's right edge; and
  # below it, or above it at the plot's bottom. Its width is reckoned at
  # 8.5 pixels a character, more than DejaVu Sans at 10 points takes but for
  # the widest letters, and 10 pixels from its start.
  LC_ALL=C awk -F '\t' '
    { text = $3; characters = text; n = gsub(/[^\200-\277]/, "&", characters)
      gsub(/'\''/, "'\'''\''", text)
      text = "'\''" text "'\''"
      style = "font \",10\" front noenhanced"
      printf "w = %d * 8.5 + 10; px = x_pixel(%s); dy = y_pixel(%s) - GPVAL_TERM_YMIN < 24 ? 0.9 : -0.9\n", n, $1, $2
      printf "if (px + w <= picture_width - 4) { set label %d %s at %s,%s left offset 0.8,dy %s } else { ", NR, text, $1, $2, style
      printf "if (px - w >= 4) { set label %d %s at %s,%s right offset -0.8,dy %s } else { ", NR, text, $1, $2, style
      printf "set label %d %s at screen (picture_width - w - 4) / picture_width, first %s left offset 0.8,dy %s } }\n", NR, text, $2, style
    }' "$work/labels.txt"
  echo "set output $(quoted "$picture"); replot"
} > "$work/plot.gp"
if [ -n "${RENDER_TRACK_DATA:-}" ]; then
  cp "$work/paths.dat" "$work/labels.txt" "$work/plot.gp" "$RENDER_TRACK_DATA"
fi
gnuplot "$work/plot.gp"
