# Sourced by check-format.sh and format.sh: the one clang-format both use.
# Another version lays some lines out otherwise, so it is Debian 12's, the one
# scripts/install-deps.sh installs; CLANG_FORMAT names another on purpose.
clang_format=${CLANG_FORMAT:-clang-format-14}
if ! command -v "$clang_format" >/dev/null 2>&1; then
  echo "$clang_format not found: run scripts/install-deps.sh" >&2
  exit 2
fi
