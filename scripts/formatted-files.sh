#!/bin/sh
# Prints, one a line, the C++ files that follow .clang-format: every .h and
# .cpp that git tracks or would track (a new file counts before it is added),
# in every folder: the product, the tests, the fuzzers and the benchmarks.
# scripts/check-format.sh checks these and scripts/format.sh rewrites them.
set -eu
cd "$(dirname "$0")/.."

git ls-files --cached --others --exclude-standard -- '*.h' '*.cpp' | while IFS= read -r path; do
  # A file deleted from the work tree but not yet from the index is gone.
  [ -f "$path" ] && printf '%s\n' "$path"
done
