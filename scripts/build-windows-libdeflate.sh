#!/bin/sh
# Builds the static Windows libdeflate into a cached prefix of its own, keyed by
# this script and the toolchain file (scripts/windows-library.sh says how).
#
#   scripts/build-windows-libdeflate.sh           build if needed; the last line is the prefix
#   scripts/build-windows-libdeflate.sh --prefix  print the prefix only, build nothing
set -eu

. "$(dirname "$0")/windows-library.sh"
windows_library libdeflate "$here/../cmake/mingw-w64-x86_64.cmake"

# libdeflate's makefile knows mingw, but there it names the static library
# libdeflatestatic.lib, which -ldeflate does not find, and its install target
# builds the DLL and the programs too: only the archive is built, and it is
# installed by hand under the usual name, with the pkg-config file that
# `make install` would write.
build_libdeflate() {
  fetch_source libdeflate
  logged make -C "$source" -j "$(nproc)" CC=$cross-gcc-posix AR=$cross-gcc-ar-posix \
    libdeflatestatic.lib
  mkdir -p "$prefix/lib/pkgconfig" "$prefix/include"
  cp "$source/libdeflatestatic.lib" "$prefix/lib/libdeflate.a"
  cp "$source/libdeflate.h" "$prefix/include/"
  version=$(sed -n 's/^#define LIBDEFLATE_VERSION_STRING[^"]*"\(.*\)"/\1/p' "$source/libdeflate.h")
  sed -e "s|@PREFIX@|$prefix|" -e "s|@LIBDIR@|$prefix/lib|" -e "s|@INCDIR@|$prefix/include|" \
    -e "s|@VERSION@|$version|" "$source/libdeflate.pc.in" >"$prefix/lib/pkgconfig/libdeflate.pc"
}

build_once "Windows libdeflate" build_libdeflate "$@"
