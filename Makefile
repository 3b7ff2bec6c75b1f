# Thin wrapper over the CMake presets; see README.md.
JOBS ?= $(shell nproc)

.PHONY: deps check-includes check-format format run test test-asan test-tsan windows test-windows bench fuzz clean

# What building and testing need; the benchmarks and the fuzzers add their own.
deps:
	./scripts/install-deps.sh

check-includes: deps
	./scripts/check-includes.sh

# Every C++ file as .clang-format lays it out; `make format` rewrites those
# that differ.
check-format: deps
	./scripts/check-format.sh

format: deps
	./scripts/format.sh

run: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	./build/release/app/modpack-installer

test: deps check-includes check-format
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)
	ctest --preset dev -j $(JOBS)

test-asan: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

# Only the tests labelled "threads": the worker hand-off, extraction and copy.
# Qt is not built with ThreadSanitizer and orders its threads with futexes the
# sanitizer cannot see, so the preset has it ignore what Qt's own calls into
# the sanitizer's runtime touch (ignore_noninstrumented_modules); the program's
# code stays fully checked. die_after_fork=0 lets the child that
# QProcess::startDetached forks to open a shortcut reach its exec.
test-tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

# The Windows installer, cross-built: build/windows/app/modpack-installer.exe,
# one static executable. The first run builds the Windows libraries from
# Debian's sources into a cache outside the clone (most of an hour on 2 cores),
# libdeflate and the patched winpthreads apart (seconds each), so that each is
# built again only when its own script changes. build-windows-deps.sh goes
# first: it installs the compilers.
windows: deps
	MODPACK_WINDOWS_PREFIX="$$(./scripts/build-windows-deps.sh)" \
	MODPACK_WINDOWS_LIBDEFLATE_PREFIX="$$(./scripts/build-windows-libdeflate.sh)" \
	MODPACK_WINDOWS_WINPTHREADS_PREFIX="$$(./scripts/build-windows-winpthreads.sh)" \
	cmake --preset windows
	cmake --build --preset windows -j $(JOBS)
	@echo "Built build/windows/app/modpack-installer.exe"

# Every test program cross-built and run under Wine, and the end-to-end test
# driving the real .exe on a virtual display.
test-windows: windows
	cmake --build --preset windows-tests -j $(JOBS)
	ctest --preset windows -j $(JOBS)

bench:
	./scripts/install-deps.sh bench
	./bench/run.sh

fuzz:
	./scripts/install-deps.sh fuzz
	./fuzz/run.sh

clean:
	rm -rf build
