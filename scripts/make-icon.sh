#!/bin/sh
# Renders app/resources/icon.svg into the Windows icon beside it, at the sizes
# Explorer and the taskbar ask for, and into the PNG pictures the windows
# carry (Qt reads PNG without an image plugin). Needs rsvg-convert (librsvg2-bin) and
# ImageMagick; the icon is committed, so the build needs neither.
set -eu
resources="$(cd "$(dirname "$0")/../app/resources" && pwd)"
pictures=$(mktemp -d)
trap 'rm -rf "$pictures"' EXIT
for size in 16 24 32 48 64 256; do
  rsvg-convert -w "$size" -h "$size" "$resources/icon.svg" -o "$pictures/$size.png"
done
convert "$pictures"/16.png "$pictures"/24.png "$pictures"/32.png "$pictures"/48.png \
  "$pictures"/64.png "$pictures"/256.png "$resources/modpack-installer.ico"
for size in 32 64 256; do
  cp "$pictures/$size.png" "$resources/icon-$size.png"
done
