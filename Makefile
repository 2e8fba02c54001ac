# The two commands of the README: `make run` and `make test`. Both install what is missing first.
.PHONY: setup build build-wasm run test test-native test-wasm test-install test-asan fuzz package bench clean format format-check

setup:
	@tools/setup

build: setup
	@cmake --preset default >/dev/null
	@cmake --build --preset default

build-wasm: setup
	@NODE_PATH=/usr/share/nodejs cmake --preset wasm >/dev/null
	@cmake --build --preset wasm

run: build
	./build/app/corvane $(ARGS)

test-native: build
	@ctest --preset default

test-wasm: build-wasm
	@ctest --preset wasm

# Installs into a temporary prefix and checks the installed program and the Debian package.
test-install: build
	@tools/check-install build

test: test-native test-wasm test-install

# The tests of the portable core and of the readers of outside input under AddressSanitizer and
# UndefinedBehaviorSanitizer. They share one clang build (build-hardening/) with the fuzz targets.
test-asan: setup
	@cmake --preset hardening >/dev/null
	@cmake --build --preset asan
	@ctest --preset asan

# Every fuzz target for FUZZ_SECONDS (default 60).
fuzz: setup
	@cmake --preset hardening >/dev/null
	@cmake --build --preset fuzz
	@tools/run-fuzzers build-hardening

# The Debian package, build/corvane_{version}_{arch}.deb.
package: build
	@cd build && cpack -G DEB

bench: build
	@tools/run-benchmarks

clean:
	rm -rf build build-wasm build-hardening

# One formatting rule for every C++ source (.clang-format).
format: setup
	@tools/format

format-check: setup
	@tools/format --check
