# Wraps the CMake presets; `make help` lists the targets.
PRESET ?= default
BUILD_DIR := build/$(PRESET)
PROGRAM := $(BUILD_DIR)/orvatrace
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# The tests that build the program again (ctest runs them) build with as many.
export JOBS
# The program alone, without the tests (which need GoogleTest and Python):
# what run, install and package build.
RELEASE_PROGRAM := build/program/orvatrace
# Debian's Python, into which apt-get installs the python3-* packages that
# the tests use, whichever python3 comes first on the PATH.
PYTHON := $(firstword $(wildcard /usr/bin/python3) python3)
# Each target first installs the Debian packages it needs (tools/packages.sh).
PACKAGES := bash tools/packages.sh
# PARTIAL=1 lets the tests skip what needs a tool that is missing, instead of
# failing, and installs only what building the tests needs; make test then
# says what it skipped.
# The tests' own makes (the Debian package's test runs `make package`) take
# it from the environment.
TEST_PACKAGES := test
PACKAGE_PACKAGES := package
ifneq ($(filter 1,$(PARTIAL) $(ORVATRACE_PARTIAL)),)
PARTIAL := 1
export ORVATRACE_PARTIAL := 1
TEST_PACKAGES := tests-built
PACKAGE_PACKAGES := build
endif
# CMake's own makes need not say which folder they enter and leave.
MAKEFLAGS += --no-print-directory

.PHONY: all build program run test clean help

all: program

build: readers
	@$(PACKAGES) $(TEST_PACKAGES)
	cmake --preset $(PRESET) >/dev/null
	cmake --build --preset $(PRESET) -j $(JOBS)

program:
	@$(PACKAGES) build
	@cmake --preset program >/dev/null
	@cmake --build --preset program -j $(JOBS)

# Converts the bundled sample track; the program asks its five questions.
run: program
	@$(RELEASE_PROGRAM) examples/sample_track.log examples/sample_track.kml

# Every test runs; one whose tool is missing fails, but with PARTIAL=1, and
# then the list of what was skipped ends the output.
test: build
	@$(call run_tests,$(PRESET),$(BUILD_DIR))

# Runs the tests of preset $(1), built in $(2), and then says what they skipped.
run_tests = rm -f $(2)/skipped.txt; \
  ORVATRACE_SKIPPED=$(abspath $(2))/skipped.txt ctest --preset $(1) -j $(JOBS); \
  status=$$?; bash tests/skipped_summary.sh $(2)/skipped.txt; exit $$status

# The web maps' readers that the tests run, at the versions of their lock file.
.PHONY: readers
readers: tests/readers/node_modules/.package-lock.json
tests/readers/node_modules/.package-lock.json: tests/readers/package-lock.json
ifeq ($(PARTIAL),1)
	@if command -v npm >/dev/null; then npm ci --prefix tests/readers --no-audit --no-fund; fi
else
	@$(PACKAGES) test
	npm ci --prefix tests/readers --no-audit --no-fund
endif

clean:
	rm -rf build build-windows

help:
	@echo "make program          build $(RELEASE_PROGRAM) alone, no tests (plain make)"
	@echo "make run              build it and convert examples/sample_track.log"
	@echo "make build            build $(PROGRAM) and its tests (PRESET=...)"
	@echo "make test             build and run the tests of $(BUILD_DIR) (PRESET=...)"
	@echo "make bench            measure the conversion of a log of POINTS points"
	@echo "make windows          cross-build the 32-bit build-windows/orvatrace.exe"
	@echo "make test-windows     run the tests against it under Wine"
	@echo "make bench-windows    measure it under Wine beside the Linux program"
	@echo "make package-windows  zip it with the README and the licence"
	@echo "make install          install the program, its manual page and bash completion"
	@echo "make package          build the Debian package in $(PACKAGE_DIR)/"
	@echo "make test-package     install the package, run it, read its manual, remove it"
	@echo "make picture          redraw doc/sample_track.png from the sample's document"
	@echo "make fuzz             run the fuzz target for FUZZ_SECONDS seconds"
	@echo "make format           format the C++ sources with clang-format"
	@echo "make readers          install the web maps' readers of the tests (npm ci)"
	@echo "make clean            remove every build folder"
	@echo "make help             show this list"

# Measures the conversion of a synthetic log; POINTS sets its size, SHAPE_MB
# that of the logs of other shapes, and BEFORE names another build to measure
# beside this one. Then the --stats figures of synthetic noisy rides against
# their true values (bench/stats_quality.py), and the speed of the
# simplification of tracks alone (bench/simplify_speed.cc).
POINTS ?= 5000000
.PHONY: bench
bench: build
	$(PYTHON) bench/bench.py $(PROGRAM) $(BUILD_DIR)/bench $(POINTS)
	$(PYTHON) bench/stats_quality.py $(PROGRAM) $(BUILD_DIR)/bench
	cmake --build --preset $(PRESET) --target simplify_speed
	$(BUILD_DIR)/simplify_speed $(POINTS)

# The same measures for the Windows program under Wine beside the Linux
# program, in the same rounds, with plain_copy for what Wine itself costs.
.PHONY: bench-windows
bench-windows: build windows
	cmake --build --preset $(PRESET) --target plain_copy
	cmake --build --preset windows --target plain_copy
	$(PYTHON) bench/bench.py --windows build-windows/orvatrace.exe $(BUILD_DIR)/plain_copy \
	  build-windows/plain_copy.exe $(PROGRAM) $(BUILD_DIR)/bench $(POINTS)

# The 32-bit Windows console program, cross-built; its tests run under Wine.
.PHONY: windows test-windows package-windows
windows:
	@$(PACKAGES) windows
	cmake --preset windows >/dev/null
	cmake --build --preset windows -j $(JOBS)

# The zip for Windows users, build-windows/orvatrace-<version>-win32.zip.
package-windows: windows
	cmake --build --preset windows --target package_windows

# Its end-to-end tests read the documents back with the same tools as the
# Linux program's.
test-windows: windows readers
	@$(PACKAGES) $(TEST_PACKAGES)
	@$(call run_tests,windows,build-windows)

# Installs bin/orvatrace, share/man/man1/orvatrace.1 and
# share/bash-completion/completions/orvatrace under PREFIX (and DESTDIR).
PREFIX ?= /usr/local
.PHONY: install package test-package
install: program
	cmake --install build/program --prefix $(PREFIX)

# The Debian package, built by debhelper (debian/) from a copy of the source
# tree, so that its outputs stay in PACKAGE_DIR: orvatrace_<version>_<arch>.deb.
PACKAGE_DIR ?= build/package
package:
	@$(PACKAGES) $(PACKAGE_PACKAGES)
	rm -rf $(PACKAGE_DIR)
	mkdir -p $(PACKAGE_DIR)/source
	tar -c --exclude=./.git --exclude=./build --exclude='./build-*' \
	  --exclude=./tests/readers/node_modules . | tar -x -C $(PACKAGE_DIR)/source
	cd $(PACKAGE_DIR)/source && dpkg-buildpackage -us -uc -b -j$(JOBS)
	rm -rf $(PACKAGE_DIR)/source

# Installs the package, runs it and removes it again (root only).
test-package:
	bash tests/package_test.sh

# Redraws doc/sample_track.png from the document of the sample track.
.PHONY: picture
picture: build
	$(PROGRAM) examples/sample_track.log examples/sample_track.kml < examples/sample_track.answers >/dev/null
	bash doc/render_track.sh examples/sample_track.kml doc/sample_track.png

# Runs the fuzz target for FUZZ_SECONDS; new inputs gather in build/fuzz/corpus.
FUZZ_SECONDS ?= 60
.PHONY: fuzz
fuzz:
	@$(PACKAGES) fuzz
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	mkdir -p build/fuzz/corpus
	build/fuzz/tests/fuzz/convert_fuzzer -max_total_time=$(FUZZ_SECONDS) -max_len=4096 \
	  -print_final_stats=1 -artifact_prefix=build/fuzz/ build/fuzz/corpus tests/fuzz/corpus

# Formats the C++ sources (only those: clang-format would mangle other files).
.PHONY: format
format:
	clang-format -i $$(git ls-files '*.cc' '*.h')
