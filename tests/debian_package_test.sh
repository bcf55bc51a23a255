#!/usr/bin/env bash
# `make package` builds a Debian package that lintian --pedantic finds no
# error or warning in, holding the program, its manual page, its bash
# completion, the copyright file, the changelog, whose version is the
# project's (and CHANGELOG.md's),
# and the sample log with its answers, which the source's autopkgtest
# converts with the package's program.
# It builds with JOBS jobs, as make does (one per processor when JOBS is not
# set).
set -u
source_dir=$1
package_dir=$2
version=$3
# shellcheck source=tests/required_tool.sh
source "$(dirname "$0")/required_tool.sh"
require_tool dpkg-buildpackage dpkg-dev
require_tool dh debhelper
require_tool lintian lintian
require_tool xmllint libxml2-utils
status=0
fail() { echo "FAIL: $*"; status=1; }

debian_version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
[ "$debian_version" = "$version" ] ||
  fail "debian/changelog is at $debian_version, the project at $version"
changelog_version=$(sed -n -E 's/^## ([0-9][^ ]*).*/\1/p' "$source_dir/CHANGELOG.md" | head -n 1)
[ "$changelog_version" = "$version" ] ||
  fail "CHANGELOG.md is at $changelog_version, the project at $version"

if ! output=$(make -s -C "$source_dir" package PACKAGE_DIR="$package_dir" \
    JOBS="${JOBS:-$(nproc)}" 2>&1); then
  echo "FAIL: make package"
  echo "$output"
  exit 1
fi
package=$(ls "$package_dir"/orvatrace_"$version"_*.deb)

files=$(dpkg-deb --contents "$package" | awk '$1 !~ /^d/ {print $6}' | tr '\n' ' ')
expected="./usr/bin/orvatrace ./usr/share/bash-completion/completions/orvatrace \
./usr/share/doc/orvatrace/changelog.gz \
./usr/share/doc/orvatrace/copyright \
./usr/share/doc/orvatrace/examples/sample_track.answers \
./usr/share/doc/orvatrace/examples/sample_track.log ./usr/share/lintian/overrides/orvatrace \
./usr/share/man/man1/orvatrace.1.gz "
[ "$files" = "$expected" ] || fail "the package holds: $files"

# The examples as they are in the source; the autopkgtest run on the
# package's own files, unpacked.
unpacked=$(mktemp -d -t orvatrace-deb.XXXXXX)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$package" "$unpacked"
examples=$unpacked/usr/share/doc/orvatrace/examples
for example in sample_track.log sample_track.answers; do
  cmp -s "$examples/$example" "$source_dir/examples/$example" ||
    fail "the package's $example is not that of the source"
done
if ! output=$(PATH="$unpacked/usr/bin:$PATH" ORVATRACE_EXAMPLES="$examples" \
    sh "$source_dir/debian/tests/convert-sample" 2>&1); then
  fail "the autopkgtest convert-sample on the package's program"
  echo "$output"
fi

# The source package, whose lintian checks the autopkgtest's control file.
mkdir "$unpacked/source"
tar -c -C "$source_dir" --exclude=./.git --exclude=./build --exclude='./build-*' \
  --exclude=./tests/readers/node_modules . |
  tar -x -C "$unpacked/source"
if ! output=$(cd "$unpacked" && dpkg-source -b source 2>&1); then
  fail "dpkg-source -b"
  echo "$output"
fi
source_package=$(ls "$unpacked"/orvatrace_"$version".dsc)

# lintian warns on stderr when it runs as root; only its findings count.
# Errors and warnings fail, and so do the notes about what debhelper does
# for a package (stripping, hardening); pedantic hints are shown.
for checked in "$package" "$source_package"; do
  findings=$(lintian --pedantic --display-info --display-experimental "$checked" 2>/dev/null)
  if grep -qE '^[EWI]: ' <<<"$findings"; then
    fail "lintian --pedantic $checked"
  fi
  [ -z "$findings" ] || echo "$findings"
done
[ $status -eq 0 ] && echo "lintian --pedantic found nothing in $package and its source"
exit $status
