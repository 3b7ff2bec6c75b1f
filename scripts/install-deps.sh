#!/bin/sh
# Installs every Debian package that building, testing and benchmarking need.
# Does nothing when they are all present already.
set -eu

packages="
build-essential cmake make pkg-config
qt6-base-dev qt6-base-dev-tools qt6-translations-l10n libgl-dev
libcurl4-openssl-dev libxml2-dev libzip-dev zlib1g-dev
python3 openssl ca-certificates zip unzip
xvfb xauth xdotool x11-utils imagemagick
fonts-dejavu-core fonts-noto-color-emoji
clang libclang-rt-14-dev llvm
hyperfine libarchive-tools 7zip nginx time curl
"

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
