# Thin wrapper over tools/install-deps, CMake presets and CTest.
.PHONY: all deps build demo test test-default test-asan test-tsan bench fuzz fuzz-short clean

JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 30

all: build

deps:
	tools/install-deps

build: deps
	cmake --preset default
	cmake --build --preset default -j $(JOBS)

demo: build
	build/bin/kovohost demo

# Every test: the release build, then the sanitizer builds, then a short run of each fuzzer.
test: deps test-default test-asan test-tsan fuzz-short

test-default: build
	ctest --preset default

test-asan: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan

test-tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan --no-tests=ignore

bench: build
	tools/run-bench build/bin

fuzz-build: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)

fuzz-short: fuzz-build
	tools/run-fuzz build-fuzz/bin $(FUZZ_SECONDS)

fuzz: fuzz-build
	tools/run-fuzz build-fuzz/bin 600

clean:
	rm -rf build build-asan build-tsan build-fuzz
