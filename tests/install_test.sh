#!/usr/bin/env bash
# Installing into a staging folder puts the program, its manual page and its
# bash completion in place.
set -eu
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$build" --prefix /usr/local >/dev/null
test -x "$stage/usr/local/bin/orvatrace"
test -f "$stage/usr/local/share/man/man1/orvatrace.1"
[ "$("$stage/usr/local/bin/orvatrace" --version | head -n 1)" = "Orvatrace v1.0 by Ilvesko" ]
files=$(cd "$stage" && find . -type f | sort | tr '\n' ' ')
[ "$files" = "./usr/local/bin/orvatrace ./usr/local/share/bash-completion/completions/orvatrace \
./usr/local/share/man/man1/orvatrace.1 " ] ||
  { echo "unexpected files: $files"; exit 1; }
echo "installed: $files"
