#!/usr/bin/env bash
# The manual page renders without a single warning from mandoc or groff, fits
# in 80 columns in both, has the sections a user looks for, and names the
# project's version.
set -u
page=$1
version=$2
status=0
fail() { echo "FAIL: $*"; status=1; }
# shellcheck source=tests/required_tool.sh
source "$(dirname "$0")/required_tool.sh"
require_tool mandoc mandoc
require_tool groff groff-base
require_tool man man-db
require_tool col bsdextrautils
# The renderings are of one locale whatever the user's: UTF-8, which every
# Debian system has, and whose characters are counted, not its bytes.
export LC_ALL=C.UTF-8
# Lines of a rendering wider than 80 columns; overstrikes and tabs removed.
too_wide() {
  col -bx | perl -CS -ne 'chomp; print "  " . length($_) . ": $_\n" if length($_) > 80'
}

for check in "mandoc -T lint -W style $page" "groff -ww -man -z $page"; do
  output=$($check 2>&1)
  if [ $? -ne 0 ] || [ -n "$output" ]; then
    fail "$check"
    echo "$output"
  fi
done
rendered=$(MANWIDTH=80 man -l "$page" 2>&1 >/dev/null)
[ -z "$rendered" ] || fail "man -l $page: $rendered"
wide=$(MANWIDTH=80 man -l "$page" 2>/dev/null | too_wide)
[ -z "$wide" ] || { fail "man -l $page has lines wider than 80 columns:"; echo "$wide"; }
wide=$(mandoc -T utf8 -O width=80 "$page" | too_wide)
[ -z "$wide" ] || { fail "mandoc $page has lines wider than 80 columns:"; echo "$wide"; }

for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" BUGS EXAMPLES COPYRIGHT \
  "SEE ALSO"; do
  grep -qx "\.SH \"\?$section\"\?" "$page" || fail "no section $section"
done
grep -q '^\.TH ORVATRACE 1 [0-9-]* "Orvatrace '"${version%.0}"'"' "$page" ||
  fail "the page is not of version ${version%.0}: $(grep '^\.TH' "$page")"
exit $status
