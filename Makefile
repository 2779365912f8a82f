# Thin wrapper over tools/install-deps, CMake presets and CTest.
.PHONY: all deps build demo test test-default test-asan test-tsan bench fuzz fuzz-build fuzz-short clean

# Build jobs, and the number of tests CTest runs at once.
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 30
export JOBS FUZZ_SECONDS

all: build

deps:
	tools/install-deps

build: deps
	cmake --preset default
	cmake --build --preset default -j $(JOBS)

demo: build
	build/bin/kovohost demo

# Every test: the release build, then the sanitizer builds, then a short run of each fuzzer;
# each stage runs to its end, and one summary of all of them closes the run.
test: deps
	tools/run-tests release asan tsan fuzz

test-default: deps
	tools/run-tests release

test-asan: deps
	tools/run-tests asan

test-tsan: deps
	tools/run-tests tsan

bench: build
	tools/run-bench build/bin

fuzz-build: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)

fuzz-short: deps
	tools/run-tests fuzz

fuzz: fuzz-build
	tools/run-fuzz build-fuzz/bin 600

clean:
	rm -rf build build-asan build-tsan build-fuzz
