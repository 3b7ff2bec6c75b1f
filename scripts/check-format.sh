#!/bin/sh
# Fails when a C++ file (scripts/formatted-files.sh lists which) differs from
# what clang-format makes of it under .clang-format, naming each such file.
# scripts/format.sh rewrites them.
set -eu
cd "$(dirname "$0")/.."
. scripts/clang-format.sh

if report=$(scripts/formatted-files.sh |
  xargs -d '\n' "$clang_format" --style=file:.clang-format --dry-run -Werror 2>&1 >/dev/null); then
  exit 0
fi
differing=$(printf '%s\n' "$report" |
  sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | uniq)
if [ -z "$differing" ]; then
  # Not a layout difference: clang-format could not read a file or its style.
  printf '%s\n' "$report" >&2
  exit 1
fi
echo "These files differ from .clang-format (scripts/format.sh rewrites them):" >&2
printf '%s\n' "$differing" | sed 's/^/  /' >&2
exit 1
