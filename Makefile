# Two CMake trees from one project: the i386 Windows DLL with its Wine-run
# tests and reference host, and the native Linux build for fast tests,
# sanitizers, memcheck, fuzzing and benchmarks.
BUILD   ?= build
WIN32   := $(BUILD)/win32
NATIVE  := $(BUILD)/native
JOBS    ?= $(shell nproc)
FUZZ_SECONDS ?= 300
FUZZ_JOBS ?= 1

VERSION := $(shell cat VERSION)

# CMake's builds run make within make, which would print every directory it
# enters and leaves.
MAKEFLAGS += --no-print-directory

.PHONY: all deps win32 native demo test fuzz bench dist clean

all: win32 native

deps:
	@./tools/deps.sh

$(WIN32)/CMakeCache.txt: | deps
	cmake -S . -B $(WIN32) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo

$(NATIVE)/CMakeCache.txt: | deps
	CC=clang CXX=clang++ cmake -S . -B $(NATIVE) -DCMAKE_BUILD_TYPE=RelWithDebInfo

win32: deps $(WIN32)/CMakeCache.txt
	cmake --build $(WIN32) -j $(JOBS)

native: deps $(NATIVE)/CMakeCache.txt
	cmake --build $(NATIVE) -j $(JOBS)

# The reference host under Wine, on sample icons the project generates;
# builds only what it shows: the plug-ins, the host and the sample generator.
demo: deps $(WIN32)/CMakeCache.txt $(NATIVE)/CMakeCache.txt
	cmake --build $(WIN32) -j $(JOBS) --target plugins icohost
	cmake --build $(NATIVE) -j $(JOBS) --target make_samples
	./tools/demo.sh $(WIN32) $(NATIVE)

test: win32 native
	cd $(NATIVE) && ctest --output-on-failure -j $(JOBS)
	cd $(WIN32) && ctest --output-on-failure -j $(JOBS)

fuzz: native
	FUZZ_JOBS=$(FUZZ_JOBS) ./tools/fuzz.sh $(NATIVE) $(FUZZ_SECONDS)

bench: win32 native
	./tools/bench.sh $(WIN32) $(NATIVE)

# The release archive, build/dist/icoread-VERSION-win32.zip, and its .sha256.
dist: win32
	python3 tools/dist.py . $(BUILD)/dist/icoread-$(VERSION)-win32.zip $$(sed 's|.*|$(WIN32)/bin/&.dll|' $(WIN32)/plugins.txt)

clean:
	rm -rf $(BUILD)
