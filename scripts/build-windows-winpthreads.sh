#!/bin/sh
# Builds the static Windows winpthreads (the library behind std::thread,
# std::mutex and thread_local in the mingw-w64 posix-thread compilers) from
# Debian's own mingw-w64 source package, with scripts/winpthreads-thread-exit.patch
# applied (its top says why), into a cached prefix of its own keyed by this
# script and the patch (scripts/windows-library.sh says how). Every Windows
# program links it ahead of the toolchain's own copy
# (cmake/windows-static-libraries.cmake).
#
#   scripts/build-windows-winpthreads.sh           build if needed; the last line is the prefix
#   scripts/build-windows-winpthreads.sh --prefix  print the prefix only, build nothing
set -eu

. "$(dirname "$0")/windows-library.sh"
patch_file="$here/winpthreads-thread-exit.patch"
windows_library winpthreads "$patch_file"

# Only winpthreads is built, not the rest of the mingw-w64 runtime, and only
# as an archive: the programs are linked with -static.
configure_and_install() {
  mkdir -p "$work/build" &&
    cd "$work/build" &&
    "$source/mingw-w64-libraries/winpthreads/configure" --host=$cross --prefix="$prefix" \
      --disable-shared --enable-static CC=$cross-gcc-posix AR=$cross-gcc-ar-posix \
      RANLIB=$cross-gcc-ranlib-posix CFLAGS=-O2 &&
    make -j "$(nproc)" &&
    make install
}

# The archive is installed under both names the compilers' link lines use.
build_winpthreads() {
  fetch_source mingw-w64
  patch -d "$source" -p1 <"$patch_file" >"$work/patch.log"
  (logged configure_and_install)
  cp "$prefix/lib/libwinpthread.a" "$prefix/lib/libpthread.a"
}

build_once "Windows winpthreads" build_winpthreads "$@"
