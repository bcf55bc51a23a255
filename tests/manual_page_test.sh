#!/usr/bin/env bash
# The manual page renders without a single warning from mandoc or groff, fits
# in 80 columns in both, has the sections a user looks for, and names the
# project's version.
set -u
page=$1
version=$2
status=0
fail() { echo "FAIL: $*"; status=1; }
have() {
  command -v "$1" >/dev/null && return 0
  if [ "${CI:-}" = true ]; then fail "$1 is missing"; else echo "skipped: $1 is missing"; fi
  return 1
}
# Lines of a rendering wider than 80 columns; overstrikes and tabs removed.
too_wide() { col -bx | awk 'length > 80 { print "  " length ": " $0 }'; }

for check in "mandoc -T lint -W style $page" "groff -ww -man -z $page"; do
  have "${check%% *}" || continue
  output=$($check 2>&1)
  if [ $? -ne 0 ] || [ -n "$output" ]; then
    fail "$check"
    echo "$output"
  fi
done
if have man; then
  rendered=$(MANWIDTH=80 man -l "$page" 2>&1 >/dev/null)
  [ -z "$rendered" ] || fail "man -l $page: $rendered"
  wide=$(MANWIDTH=80 man -l "$page" 2>/dev/null | too_wide)
  [ -z "$wide" ] || { fail "man -l $page has lines wider than 80 columns:"; echo "$wide"; }
fi
if have mandoc; then
  wide=$(mandoc -T utf8 -O width=80 "$page" | too_wide)
  [ -z "$wide" ] || { fail "mandoc $page has lines wider than 80 columns:"; echo "$wide"; }
fi

for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" BUGS EXAMPLES COPYRIGHT \
  "SEE ALSO"; do
  grep -qx "\.SH \"\?$section\"\?" "$page" || fail "no section $section"
done
grep -q '^\.TH ORVATRACE 1 [0-9-]* "Orvatrace '"${version%.0}"'"' "$page" ||
  fail "the page is not of version ${version%.0}: $(grep '^\.TH' "$page")"
exit $status
