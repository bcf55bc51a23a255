#!/usr/bin/env bash
# Draws the paths of a KML document as a map viewer shows them: each path's
# line, in the document's line colour and width, on a plain map background
# with a grid of degrees, starts marked and labelled with the path's name.
#
# Usage: doc/render_track.sh DOCUMENT.kml PICTURE.png
# Needs xmllint (libxml2-utils), awk and gnuplot (gnuplot-nox).
set -euo pipefail
document=$1
picture=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

xpath() { xmllint --xpath "$1" "$document" 2>/dev/null || true; }

# The coordinates of each path, one block of "longitude latitude" lines a path.
xpath "//*[local-name()='Placemark']//*[local-name()='coordinates']" |
  awk '/<coordinates>/ { if (blocks++) print "\n" }
       /,/ { gsub(/<[^>]*>/, ""); split($1, c, ","); if (c[2] != "") print c[1], c[2] }' \
  > "$work/paths.dat"
# The path names, in order.
xpath "//*[local-name()='Placemark']/*[local-name()='name']/text()" > "$work/names.txt"
test -s "$work/paths.dat" || { echo "no path in $document" >&2; exit 1; }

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

paths=$(awk 'BEGIN { n = 0 } /^$/ { blank = 1; next } { if (blank || n == 0) n++; blank = 0 } END { print n }' "$work/paths.dat")
# Degrees of longitude are shorter than those of latitude by the cosine of
# the latitude: shape the plot so that the map is not stretched.
ratio=$(awk 'NF == 2 { if (n++ == 0) { x0 = x1 = $1; y0 = y1 = $2 }
                       if ($1 < x0) x0 = $1; if ($1 > x1) x1 = $1
                       if ($2 < y0) y0 = $2; if ($2 > y1) y1 = $2; sum += $2 }
             END { w = (x1 - x0) * cos(sum / n * 3.14159265 / 180); h = y1 - y0
                   if (w <= 0) w = 1e-6; printf "%.6f", (h > 0 ? h : w) / w }' "$work/paths.dat")

{
  echo "set terminal pngcairo size 960,720 font 'DejaVu Sans,11'"
  echo "set output '$picture'"
  printf "set title '%s'\n" "${title//\'/\'\'}"
  echo "set object 1 rectangle from graph 0,0 to graph 1,1 behind fillcolor rgb '#eef2e6' fillstyle solid noborder"
  echo "set grid lc rgb '#c8cfc0' lw 1"
  echo "set xlabel 'longitude (°E)'; set ylabel 'latitude (°N)'"
  echo "set size ratio $ratio"
  echo "set xtics format '%.3f'; set ytics format '%.3f'"
  echo "set key off"
  echo "set offsets graph 0.08, graph 0.08, graph 0.08, graph 0.08"
  # Labels at the start of each path.
  awk -v names="$work/names.txt" '
    BEGIN { while ((getline line < names) > 0) name[++count] = line }
    /^$/ { blank = 1; next }
    { if (blank || path == 0) { path++; printf "set label %d \"%s\" at %s,%s offset 0.8,-0.9 font \",10\" front\n", path, name[path], $1, $2 }
      blank = 0 }' "$work/paths.dat"
  echo "plot for [i=0:$((paths - 1))] '$work/paths.dat' index i using 1:2 with lines lw $width lc rgb '$rgb', \\"
  echo "     for [i=0:$((paths - 1))] '$work/paths.dat' index i every ::0::0 using 1:2 with points pt 7 ps 1.2 lc rgb '#333333'"
} > "$work/plot.gp"
gnuplot "$work/plot.gp"
