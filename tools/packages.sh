#!/usr/bin/env bash
# The Debian packages that each kind of work on the project needs, in one
# place: the Makefile's targets and CI install what they need from here.
#
# Usage: tools/packages.sh [--print] SET...
#   build    the program alone (make program, make run, make install)
#   test     the tests and the benchmark (make test, make bench)
#   tests-built  what building the tests needs, without the tools they run
#   package  the Debian package (make package)
#   windows  the 32-bit Windows program and its tests under Wine
#   fuzz     the fuzz target
#   all      every set
#
# Installs what is not installed yet. As root it runs apt-get; otherwise it
# runs it with sudo where sudo is there and says the command to run where it
# is not, and fails. With --print it prints the missing packages and installs
# nothing.
set -euo pipefail

build=(cmake make g++ zlib1g-dev)
# The tools that the tests run, each for its own check: libxml2 reads every
# document, the KML schemas come with mapproxy's tests, GDAL, GPSBabel and
# the web maps' readers (Node.js) read the documents as users' programs do,
# the archivers and Java's ZipInputStream read the KMZ, the man page is
# rendered by mandoc, groff and man, the Debian package is built by
# debhelper and checked by lintian; GeographicLib's geodesic is the reference
# of the distances that --stats writes; tzdata is the time zone database
# that --time-zone reads, and that the Windows zip carries.
tests_built=("${build[@]}" libgtest-dev libgeographiclib-dev python3 tzdata)
package=("${build[@]}" dpkg-dev debhelper)
test=("${tests_built[@]}" time libxml2-utils python3-mapproxy gdal-bin
      gpsbabel unzip libarchive-tools p7zip-full pigz default-jre-headless mandoc
      groff-base man-db bsdextrautils bash-completion dpkg-dev debhelper lintian
      e2fsprogs gnuplot-nox python3-geographiclib)
windows=("${tests_built[@]}" g++-mingw-w64-i686 libz-mingw-w64-dev
         wine wine32:i386 icoutils mandoc)
fuzz=("${build[@]}" clang libclang-rt-14-dev libexpat1-dev)

print=false
if [ "${1:-}" = --print ]; then
  print=true
  shift
fi
[ $# -gt 0 ] || { sed -n '5,13s/^# \{0,1\}//p' "$0" >&2; exit 2; }

wanted=()
readers=false  # the web maps' readers of the tests, run by Node.js
for set in "$@"; do
  case $set in
    build) wanted+=("${build[@]}") ;;
    test) wanted+=("${test[@]}"); readers=true ;;
    tests-built) wanted+=("${tests_built[@]}") ;;
    package) wanted+=("${package[@]}") ;;
    windows) wanted+=("${windows[@]}") ;;
    fuzz) wanted+=("${fuzz[@]}") ;;
    all) wanted+=("${test[@]}" "${windows[@]}" "${fuzz[@]}"); readers=true ;;
    *) echo "tools/packages.sh: no set '$set' (build, test, tests-built, package, windows, fuzz, all)" >&2
       exit 2 ;;
  esac
done

# Each package once, in the order first named.
mapfile -t wanted < <(printf '%s\n' "${wanted[@]}" | awk '!seen[$0]++')
missing=()
for package in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed$' ||
    missing+=("$package")
done
# A machine may have Node.js from elsewhere than Debian's packages.
if $readers && ! command -v npm >/dev/null; then
  missing+=(nodejs npm)
fi

if $print; then
  [ ${#missing[@]} -eq 0 ] || printf '%s\n' "${missing[@]}"
  exit 0
fi
[ ${#missing[@]} -gt 0 ] || exit 0

# wine32 is a package of the i386 architecture, which dpkg must know first.
steps=()
case " ${missing[*]} " in
  *":i386 "*)
    dpkg --print-foreign-architectures | grep -qx i386 || steps+=("dpkg --add-architecture i386") ;;
esac
steps+=("apt-get update" "apt-get install -y ${missing[*]}")

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null; then
  sudo=(sudo)
else
  command=$(printf ' && %s' "${steps[@]}")
  echo "Missing Debian packages: ${missing[*]}" >&2
  echo "Run as root: ${command# && }" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
# apt-get and dpkg ask nothing and say only what fails, on standard error.
for step in "${steps[@]}"; do
  read -ra words <<<"$step"
  ${sudo[@]+"${sudo[@]}"} env DEBIAN_FRONTEND=noninteractive "${words[@]}" >/dev/null
done
