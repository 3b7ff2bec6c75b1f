#!/bin/sh
# Rewrites every C++ file that scripts/check-format.sh checks, in place.
set -eu
cd "$(dirname "$0")/.."
. scripts/clang-format.sh

scripts/formatted-files.sh | xargs -d '\n' "$clang_format" --style=file:.clang-format -i
