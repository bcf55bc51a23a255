#!/usr/bin/env bash
# Ends the output of the tests with what they skipped, which only a partial
# run allows: the file names each skipped test and, after a tab, the
# reason, one a line.
set -u
skipped=$1
[ -s "$skipped" ] || exit 0
count=$(wc -l <"$skipped")
echo
echo "Skipped: $count test$([ "$count" -eq 1 ] || echo s), for these reasons:"
# The reasons, most frequent first, each with its tests' count.
cut -f 2- "$skipped" | sort | uniq -c | sort -rn | sed 's/^ */  /'
