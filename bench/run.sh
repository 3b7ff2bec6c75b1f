#!/bin/sh
# Builds transfer-bench optimised and runs it; every argument goes to the
# program, for instance: bench/run.sh --scale 0.05 --runs 1
# MODPACK_BENCH_BUILD chooses the build folder (default build/release).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${MODPACK_BENCH_BUILD:-$root/build/release}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DMODPACK_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j2 --target transfer-bench
exec "$build/bench/transfer-bench" "$@"
