#!/bin/sh
# Installs the Debian packages that building the installer and running its
# tests (the layout check, scripts/check-format.sh, among them) need, plus
# those of the extras named:
#
#   scripts/install-deps.sh [bench] [fuzz]
#
#   bench  the tools the benchmarks time the installer against
#   fuzz   clang and libFuzzer, for fuzz/run.sh
#
# The Windows build installs its own (scripts/build-windows-deps.sh).
# Does nothing when they are all present already.
set -eu

packages="
build-essential cmake make pkg-config
qt6-base-dev qt6-base-dev-tools qt6-translations-l10n libgl-dev
libcurl4-openssl-dev libdeflate-dev libxml2-dev libzip-dev zlib1g-dev
python3 openssl ca-certificates
clang-format-14
xvfb xauth xdotool
fonts-dejavu-core fonts-noto-color-emoji
"
bench_packages="hyperfine libarchive-tools 7zip unzip nginx time curl aria2"
fuzz_packages="clang libclang-rt-14-dev llvm"

for extra in "$@"; do
  case $extra in
    bench) packages="$packages $bench_packages" ;;
    fuzz) packages="$packages $fuzz_packages" ;;
    *) echo "usage: scripts/install-deps.sh [bench] [fuzz]" >&2; exit 2 ;;
  esac
done

missing=""
for package in $packages; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $package"
  fi
done

[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  sudo=""
else
  sudo="sudo"
fi
echo "Installing:$missing"
$sudo apt-get update
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends $missing
