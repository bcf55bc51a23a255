#!/usr/bin/env bash
# `make help` names every target of the Makefile, one line each, and fits in
# 80 columns.
set -u
source_dir=$1
help=$(make -s -C "$source_dir" help) || { echo "FAIL: make help"; exit 1; }
status=0
# Rule lines: "name:" or "name other:", not variable assignments (":=").
targets=$(sed -n -E 's/^([a-z][a-z0-9_-]*( [a-z][a-z0-9_-]*)*):([^=].*)?$/\1/p' \
  "$source_dir/Makefile" | tr ' ' '\n' | sort -u)
[ -n "$targets" ] || { echo "FAIL: no targets found in the Makefile"; exit 1; }
for target in $targets; do
  # all is what a plain make builds, and the program line says so.
  [ "$target" = all ] && continue
  count=$(grep -c -E "^make $target( |$)" <<<"$help")
  if [ "$count" -ne 1 ]; then
    echo "FAIL: make help names target $target on $count lines"
    status=1
  fi
done
long=$(awk 'length > 80' <<<"$help")
if [ -n "$long" ]; then
  echo "FAIL: make help lines longer than 80 columns:"
  echo "$long"
  status=1
fi
exit $status
