#!/bin/sh
# Builds the static Windows libdeflate from Debian's source package with the
# mingw-w64 posix-thread compiler, into a prefix of its own beside the one of
# scripts/build-windows-deps.sh: libdeflate can then change without the hour
# those libraries take to build again. That script installs the compilers and
# the deb-src entry this one uses, so it runs first (make windows sees to it).
# The prefix is keyed by this script and the toolchain file, so a second run on
# the same machine only prints the prefix.
#
#   scripts/build-windows-libdeflate.sh           build if needed; the last line is the prefix
#   scripts/build-windows-libdeflate.sh --prefix  print the prefix only, build nothing
#
# MODPACK_WINDOWS_CACHE chooses the cache folder (default ~/.cache/modpack-installer).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
toolchain="$here/../cmake/mingw-w64-x86_64.cmake"
key=$(cat "$0" "$toolchain" | sha256sum | cut -c1-16)
cache="${MODPACK_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/modpack-installer}"
prefix="$cache/libdeflate-$key"
work="$cache/work-libdeflate-$key"

if [ "${1:-}" = "--prefix" ]; then
  echo "$prefix"
  exit 0
fi

cross=x86_64-w64-mingw32

# libdeflate's makefile knows mingw, but there it names the static library
# libdeflatestatic.lib, which -ldeflate does not find, and its install target
# builds the DLL and the programs too: only the archive is built, and it is
# installed by hand under the usual name, with the pkg-config file that
# `make install` would write.
build_libdeflate() {
  rm -rf "$work"
  mkdir -p "$work"
  (cd "$work" && apt-get source -q libdeflate >"$work/source.log" 2>&1)
  source=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'libdeflate-*' | head -n 1)
  if ! make -C "$source" -j "$(nproc)" CC=$cross-gcc-posix AR=$cross-gcc-ar-posix \
    libdeflatestatic.lib >"$work/build.log" 2>&1; then
    tail -n 40 "$work/build.log"
    echo "libdeflate failed; its whole log: $work/build.log"
    exit 1
  fi
  mkdir -p "$prefix/lib/pkgconfig" "$prefix/include"
  cp "$source/libdeflatestatic.lib" "$prefix/lib/libdeflate.a"
  cp "$source/libdeflate.h" "$prefix/include/"
  version=$(sed -n 's/^#define LIBDEFLATE_VERSION_STRING[^"]*"\(.*\)"/\1/p' "$source/libdeflate.h")
  sed -e "s|@PREFIX@|$prefix|" -e "s|@LIBDIR@|$prefix/lib|" -e "s|@INCDIR@|$prefix/include|" \
    -e "s|@VERSION@|$version|" "$source/libdeflate.pc.in" >"$prefix/lib/pkgconfig/libdeflate.pc"
  touch "$prefix/.complete"
  rm -rf "$work"
}

# Everything but the prefix goes to standard error, so that callers can take
# the last line of standard output.
if [ -e "$prefix/.complete" ]; then
  echo "Windows libdeflate: $prefix (cached)" >&2
else
  started=$(date +%s)
  build_libdeflate >&2
  echo "Windows libdeflate built in $(($(date +%s) - started)) s: $prefix" >&2
fi
echo "$prefix"
