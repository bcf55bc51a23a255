# Wraps the CMake presets; `make help` lists the targets.
PRESET ?= default
BUILD_DIR := build/$(PRESET)
PROGRAM := $(BUILD_DIR)/orvatrace
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build run test clean help

all: build

build:
	cmake --preset $(PRESET) >/dev/null
	cmake --build --preset $(PRESET) -j $(JOBS)

# Converts the bundled sample track; the program asks its five questions.
run: build
	$(PROGRAM) examples/sample_track.log examples/sample_track.kml

test: build
	ctest --preset $(PRESET) -j $(JOBS)

clean:
	rm -rf build build-windows

help:
	@echo "make build   build $(PROGRAM)"
	@echo "make run     convert examples/sample_track.log, asking the five questions"
	@echo "make test    build and run every test"

# Measures the conversion of a synthetic log; POINTS sets its size.
POINTS ?= 5000000
.PHONY: bench
bench: build
	python3 bench/bench.py $(PROGRAM) $(BUILD_DIR)/bench $(POINTS)

# The 32-bit Windows console program, cross-built; its tests run under Wine.
.PHONY: windows test-windows package-windows
windows:
	cmake --preset windows >/dev/null
	cmake --build --preset windows -j $(JOBS)

# The zip for Windows users, build-windows/orvatrace-<version>-win32.zip.
package-windows: windows
	cmake --build --preset windows --target package_windows

test-windows: windows
	ctest --preset windows -j $(JOBS)

# Installs bin/orvatrace and share/man/man1/orvatrace.1 under PREFIX (and DESTDIR).
PREFIX ?= /usr/local
.PHONY: install package test-package
install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# The Debian package, build/default/orvatrace_<version>_<arch>.deb.
package: build
	cd $(BUILD_DIR) && cpack -G DEB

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
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	mkdir -p build/fuzz/corpus
	build/fuzz/tests/fuzz/convert_fuzzer -max_total_time=$(FUZZ_SECONDS) -max_len=4096 \
	  -print_final_stats=1 -artifact_prefix=build/fuzz/ build/fuzz/corpus tests/fuzz/corpus

# Formats the C++ sources (only those: clang-format would mangle other files).
.PHONY: format
format:
	clang-format -i $$(git ls-files '*.cc' '*.h')
