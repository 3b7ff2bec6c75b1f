# Thin wrapper over the CMake presets; see README.md.
JOBS ?= $(shell nproc)

.PHONY: deps run test test-asan test-tsan bench clean

deps:
	./scripts/install-deps.sh

run: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	./build/release/app/modpack-installer

test: deps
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

bench: deps
	./bench/run.sh

clean:
	rm -rf build
