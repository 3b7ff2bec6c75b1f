#!/bin/sh
# Builds the fuzz programs with clang, libFuzzer, ASan and UBSan in build/fuzz
# and runs each one after the other for SECONDS (60 by default), starting from
# its saved corpus in fuzz/corpus/<target>/.
#
#   fuzz/run.sh [SECONDS]   fuzz; new inputs go to build/fuzz/corpus/<target>/
#   fuzz/run.sh --merge     add to fuzz/corpus/ only those new inputs that reach
#                           code the saved corpus does not (libFuzzer -merge=1)
#
# A broken property or a crash stops that target and leaves the input in
# build/fuzz/findings/; the script then ends with status 1.
set -eu
cd "$(dirname "$0")/.."

build=build/fuzz
targets="central_directory clean_entry_name drive_links first_link_text name_encoding win_path"

build_targets() {
  CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMODPACK_SANITIZE=fuzzer -DBUILD_TESTING=OFF -DMODPACK_BENCHMARKS=OFF >/dev/null
  for target in $targets; do
    cmake --build "$build" -j "${JOBS:-2}" --target "fuzz_$target"
  done
}

# Runs the fuzz program of a target, with its dictionary when it has one.
fuzz_program() {
  target=$1
  shift
  if [ -f "fuzz/$target.dict" ]; then
    "$build/fuzz/fuzz_$target" -dict="fuzz/$target.dict" "$@"
  else
    "$build/fuzz/fuzz_$target" "$@"
  fi
}

fuzz_each() {
  seconds=$1
  failed=0
  mkdir -p "$build/findings" "$build/logs"
  for target in $targets; do
    mkdir -p "$build/corpus/$target"
    echo "fuzz_$target: $seconds s, log in $build/logs/$target.log"
    # The first folder receives the new inputs; the saved corpus is only read.
    if ! fuzz_program "$target" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$build/findings/$target-" \
        "$build/corpus/$target" "fuzz/corpus/$target" >"$build/logs/$target.log" 2>&1; then
      echo "fuzz_$target found a fault: see $build/logs/$target.log" >&2
      failed=1
    fi
    grep -E '^stat::number_of_executed_units|^Done [0-9]+ runs' "$build/logs/$target.log" || true
  done
  return "$failed"
}

merge_each() {
  for target in $targets; do
    fuzz_program "$target" -merge=1 -artifact_prefix="$build/findings/$target-" \
      "fuzz/corpus/$target" "$build/corpus/$target" 2>&1 |
      grep -E '^MERGE-OUTER: [0-9]+ new files' || true
  done
}

build_targets
case "${1:-60}" in
--merge) merge_each ;;
*) fuzz_each "${1:-60}" ;;
esac
