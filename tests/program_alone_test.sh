#!/usr/bin/env bash
# The program builds, installs and runs without the test tools: the "program"
# preset configured with GoogleTest and Python hidden, and the same with the
# tests switched on fails at once, saying what is missing. Its document is
# the same as the tested program's. It builds with JOBS jobs, as make does
# (one per processor when JOBS is not set).
set -eu
source_dir=$1
build_dir=$2
tested_program=$3
rm -rf "$build_dir"
mkdir -p "$build_dir"
cd "$source_dir"
hidden=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON)

if output=$(cmake --preset program -B "$build_dir/with_tests" -DBUILD_TESTING=ON \
    "${hidden[@]}" 2>&1); then
  echo "FAIL: the tests were configured without GoogleTest"
  exit 1
fi
grep -q "The tests need GoogleTest" <<<"$output" ||
  { echo "FAIL: no word of GoogleTest:"; echo "$output"; exit 1; }

cmake --preset program -B "$build_dir/alone" "${hidden[@]}" >/dev/null
cmake --build "$build_dir/alone" -j "${JOBS:-$(nproc)}" >/dev/null
DESTDIR=$build_dir/stage cmake --install "$build_dir/alone" --prefix /usr >/dev/null
program=$build_dir/stage/usr/bin/orvatrace
[ "$("$program" --version | head -n 1)" = "Orvatrace v1.0 by Ilvesko" ]
"$program" examples/sample_track.log "$build_dir/alone.kml" <examples/sample_track.answers >/dev/null
"$tested_program" examples/sample_track.log "$build_dir/tested.kml" \
  <examples/sample_track.answers >/dev/null
cmp "$build_dir/alone.kml" "$build_dir/tested.kml"
echo "built, installed and ran without GoogleTest and Python"
