#!/usr/bin/env bash
# The manual page renders without a single warning from mandoc or groff.
set -u
page=$1
status=0
for check in "mandoc -T lint $page" "groff -ww -man -z $page"; do
  tool=${check%% *}
  if ! command -v "$tool" >/dev/null; then
    if [ "${CI:-}" = true ]; then echo "FAIL: $tool is missing"; status=1; fi
    echo "skipped: $tool is missing"
    continue
  fi
  output=$($check 2>&1)
  if [ $? -ne 0 ] || [ -n "$output" ]; then
    echo "FAIL: $check"
    echo "$output"
    status=1
  fi
done
rendered=$(MANWIDTH=80 man -l "$page" 2>&1 >/dev/null)
if [ -n "$rendered" ]; then
  echo "FAIL: man -l $page: $rendered"
  status=1
fi
exit $status
