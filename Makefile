# make test : builds the plain and the sanitizer configuration, runs every
#             test in both, checks that the core compiles for firmware, links
#             the firmware images, and runs them in U-Boot under QEMU when
#             qemu-system-x86_64 and u-boot-qemu are installed.
# make demo : builds the corvane program only and runs the browser on the
#             built-in sample platform.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_GEN := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: all build build-asan test test-plain test-asan firmware-check firmware-test demo bench fuzz clean
UBOOT_ROM := /usr/lib/u-boot/qemu-x86_64/u-boot.rom

all: build

build:
	cmake -S . -B build $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build -j $(JOBS)

build-asan:
	cmake -S . -B build-asan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=ON
	cmake --build build-asan -j $(JOBS)

test-plain: build
	cd build && ctest --output-on-failure -j $(JOBS)

test-asan: build-asan
	cd build-asan && ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

# The setup image carries the sample platform, written out by a hosted tool.
firmware-check: build
	bash tools/firmware-check.sh

# Runs the images firmware-check linked (test runs it first).
firmware-test:
	@if [ ! -f build/efi/CorvaneSetup.efi ]; then \
	  echo "firmware-test: build/efi/CorvaneSetup.efi missing; run make firmware-check first"; exit 1; fi
	@if command -v qemu-system-x86_64 >/dev/null 2>&1 && [ -f $(UBOOT_ROM) ]; then \
	  python3 tests/firmware/run_qemu.py build/efi build/firmware-test; \
	else echo "firmware-test: qemu-system-x86_64 or u-boot-qemu not installed, skipped"; fi

test: firmware-check test-plain test-asan firmware-test

# The demo needs only the corvane program: no test libraries, no test programs.
demo:
	cmake -S . -B build-demo $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_TESTS=OFF
	cmake --build build-demo -j $(JOBS) --target corvane
	./build-demo/corvane demo

bench:
	cmake -S . -B build-bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DCORVANE_BENCH=ON
	cmake --build build-bench -j $(JOBS)
	@for b in build-bench/bench_*; do [ -x "$$b" ] && "$$b"; done; true

fuzz:
	cmake -S . -B build-fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build build-fuzz -j $(JOBS)
	bash tools/run-fuzz.sh build-fuzz $${FUZZ_SECONDS:-60}

clean:
	rm -rf build build-asan build-bench build-fuzz build-demo
