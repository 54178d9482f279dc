# Entry points. Each target installs what is missing first, so a fresh Debian machine
# needs nothing but these commands.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all deps configure build demo test build-sanitize test-sanitize bench fuzz-deps build-fuzz fuzz clean

all: build

deps:
	./scripts/install-deps

configure: deps
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

build: configure
	cmake --build build -j $(JOBS)

# The demo runs the program alone: it builds no test, benchmark or fuzz target.
demo: configure
	cmake --build build -j $(JOBS) --target zarnik
	./scripts/demo build/zarnik

test: build
	cd build && ctest --output-on-failure -j $(JOBS)

build-sanitize: deps
	cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZARNIK_SANITIZE=ON -DZARNIK_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build build-sanitize -j $(JOBS)

test-sanitize: build-sanitize
	cd build-sanitize && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --output-on-failure -j $(JOBS)

bench: build
	./scripts/bench build

# Fuzzing needs clang with libFuzzer, which the normal build does not: its own installer.
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 1
FUZZ_CXX ?= clang++-19

fuzz-deps: deps
	./scripts/install-fuzz-deps

build-fuzz: fuzz-deps
	cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) \
		-DZARNIK_FUZZ=ON -DZARNIK_TESTS=OFF -DZARNIK_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build build-fuzz -j $(JOBS)

fuzz: build-fuzz
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_JOBS=$(FUZZ_JOBS) ./scripts/fuzz build-fuzz

clean:
	rm -rf build build-sanitize build-fuzz
