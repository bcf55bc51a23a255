#!/usr/bin/env bash
# The 32-bit Windows program is built for SSE2 and must check the processor
# before any of that code runs: its entry point is the check, which holds no
# SSE instruction, and the conversion itself does use SSE2.
# Usage: start_check_test.sh PROGRAM OBJDUMP NM
set -euo pipefail
program=$1 objdump=$2 nm=$3
fail() { echo "FAIL: $*" >&2; exit 1; }

entry=$("$objdump" -f "$program" | sed -n 's/^start address 0x//p')
check=$("$nm" "$program" | awk '$3 == "_orvatraceStart" { print $1 }')
[ -n "$check" ] || fail "no processor check in $program"
[ $((0x$entry)) -eq $((0x$check)) ] || fail "the entry point $entry is not the check at $check"

if "$objdump" -d --no-show-raw-insn --disassemble=_orvatraceStart "$program" |
  grep -E '%x?mm[0-9]'; then
  fail "the processor check uses SSE registers"
fi
[ "$("$objdump" -d --no-show-raw-insn "$program" | grep -c pmovmskb)" -gt 0 ] ||
  fail "the program has no SSE2 code"
echo "ok"
