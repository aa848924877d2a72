# Three CMake trees from one project: the i386 Windows DLL with its Wine-run
# tests and reference host, the native Linux build for fast tests,
# sanitizers, memcheck, fuzzing and benchmarks, and the DLL's own code built
# for 32-bit Linux, whose instructions the benchmark counts.
BUILD   ?= build
WIN32   := $(BUILD)/win32
NATIVE  := $(BUILD)/native
I386    := $(BUILD)/i386
JOBS    ?= $(shell nproc)
FUZZ_SECONDS ?= 300
FUZZ_JOBS ?= 1

VERSION := $(shell cat VERSION)

# CMake's builds run make within make, which would print every directory it
# enters and leaves.
MAKEFLAGS += --no-print-directory

.PHONY: all deps win32 native i386 demo test fuzz bench dist clean

all: win32 native i386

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

$(I386)/CMakeCache.txt: | deps
	cmake -S . -B $(I386) -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i686.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo

# Built by the tests too, so that it cannot rot; only the benchmark runs it.
i386: deps $(I386)/CMakeCache.txt
	cmake --build $(I386) -j $(JOBS)

# The reference host under Wine, on sample icons the project generates;
# builds only what it shows: the plug-ins, the host and the sample generator.
demo: deps $(WIN32)/CMakeCache.txt $(NATIVE)/CMakeCache.txt
	cmake --build $(WIN32) -j $(JOBS) --target plugins icohost
	cmake --build $(NATIVE) -j $(JOBS) --target make_samples
	./tools/demo.sh $(WIN32) $(NATIVE)

test: win32 native i386
	cd $(NATIVE) && ctest --output-on-failure -j $(JOBS)
	cd $(WIN32) && ctest --output-on-failure -j $(JOBS)

fuzz: native
	FUZZ_JOBS=$(FUZZ_JOBS) ./tools/fuzz.sh $(NATIVE) $(FUZZ_SECONDS)

bench: win32 native i386
	./tools/bench.sh $(WIN32) $(NATIVE) $(I386)

# The release archive, build/dist/icoread-VERSION-win32.zip, and its .sha256.
dist: win32
	python3 tools/dist.py . $(BUILD)/dist/icoread-$(VERSION)-win32.zip $$(sed 's|.*|$(WIN32)/bin/&.dll|' $(WIN32)/plugins.txt)

clean:
	rm -rf $(BUILD)
