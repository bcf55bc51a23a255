#!/usr/bin/env bash
# Builds the Debian package, installs it with dpkg, runs the installed
# program and the source's autopkgtest on it, reads its manual page, tries
# its bash completion, and removes the package again. Needs root.
set -eu
cd "$(dirname "$0")/.."
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: installing a package needs root"
  exit 0
fi
if dpkg-query -W orvatrace >/dev/null 2>&1; then
  echo "FAIL: orvatrace is installed already; this test would replace it"
  exit 1
fi
make package
package=$(ls build/package/orvatrace_*_*.deb)
dpkg-deb --info "$package"
dpkg-deb --contents "$package"
work=$(mktemp -d -t orvatrace-package-test.XXXXXX)
trap 'dpkg -r orvatrace >/dev/null; rm -rf "$work"' EXIT
dpkg -i "$package"
[ "$(/usr/bin/orvatrace --version | head -n 1)" = "Orvatrace v1.0 by Ilvesko" ]
man -w orvatrace
MANWIDTH=80 man orvatrace | grep -q "convert a GPS track log into a KML document"
printf 'Trip\n\n\n\n\n' | /usr/bin/orvatrace examples/sample_track.log "$work/sample_track.kml" >/dev/null
grep -q "<description>Path 3</description>" "$work/sample_track.kml"
# The autopkgtest, as autopkgtest runs it: the installed program on the
# installed examples.
AUTOPKGTEST_TMP=$work PATH=/usr/bin:/bin debian/tests/convert-sample
bash tests/completion_test.sh /usr/share/bash-completion/completions/orvatrace /usr/bin/orvatrace
echo "package test passed: $package"
