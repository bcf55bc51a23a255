# Sourced by the shell tests. A test whose tool is missing fails, naming the
# Debian package to install, unless the run is partial (ORVATRACE_PARTIAL=1,
# which `make test PARTIAL=1` sets): then it is skipped with status 77, which
# ctest counts as skipped, and a line in the file that ORVATRACE_SKIPPED
# names.

# Ends the test, which cannot run for the reason $1 (saying how to make it run).
unavailable() {
  if [ "${ORVATRACE_PARTIAL:-}" = 1 ]; then
    echo "skipped: $1"
    if [ -n "${ORVATRACE_SKIPPED:-}" ]; then
      printf '%s\t%s\n' "$(basename "$0" .sh)" "$1" >>"$ORVATRACE_SKIPPED"
    fi
    exit 77
  fi
  echo "FAIL: $1 (make test PARTIAL=1 skips such tests instead)"
  exit 1
}

# require_tool COMMAND PACKAGE: COMMAND is on the PATH.
require_tool() {
  command -v "$1" >/dev/null || unavailable "$1 is missing: apt-get install $2"
}
