#!/bin/sh
# Builds the static Windows winpthreads (the library behind std::thread,
# std::mutex and thread_local in the mingw-w64 posix-thread compilers) from
# Debian's own mingw-w64 source package, with scripts/winpthreads-thread-exit.patch
# applied (its top says why), into a prefix of its own beside the one of
# scripts/build-windows-deps.sh. Every Windows program links it ahead of the
# toolchain's own copy (cmake/windows-static-libraries.cmake). That script
# installs the compilers and the deb-src entry this one uses, so it runs first
# (make windows sees to it). The prefix is keyed by this script and the patch,
# so a second run on the same machine only prints the prefix.
#
#   scripts/build-windows-winpthreads.sh           build if needed; the last line is the prefix
#   scripts/build-windows-winpthreads.sh --prefix  print the prefix only, build nothing
#
# MODPACK_WINDOWS_CACHE chooses the cache folder (default ~/.cache/modpack-installer).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
patch_file="$here/winpthreads-thread-exit.patch"
key=$(cat "$0" "$patch_file" | sha256sum | cut -c1-16)
cache="${MODPACK_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/modpack-installer}"
prefix="$cache/winpthreads-$key"
work="$cache/work-winpthreads-$key"

if [ "${1:-}" = "--prefix" ]; then
  echo "$prefix"
  exit 0
fi

cross=x86_64-w64-mingw32

# Only winpthreads is built, not the rest of the mingw-w64 runtime, and only
# as an archive: the programs are linked with -static. The archive is
# installed under both names the compilers' link lines use.
build_winpthreads() {
  rm -rf "$work"
  mkdir -p "$work"
  (cd "$work" && apt-get source -q mingw-w64 >"$work/source.log" 2>&1)
  source=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'mingw-w64-*' | head -n 1)
  patch -d "$source" -p1 <"$patch_file" >"$work/patch.log"
  mkdir -p "$work/build"
  if ! (cd "$work/build" &&
    "$source/mingw-w64-libraries/winpthreads/configure" --host=$cross --prefix="$prefix" \
      --disable-shared --enable-static CC=$cross-gcc-posix AR=$cross-gcc-ar-posix \
      RANLIB=$cross-gcc-ranlib-posix CFLAGS=-O2 &&
    make -j "$(nproc)" &&
    make install) >"$work/build.log" 2>&1; then
    tail -n 40 "$work/build.log"
    echo "winpthreads failed; its whole log: $work/build.log"
    exit 1
  fi
  cp "$prefix/lib/libwinpthread.a" "$prefix/lib/libpthread.a"
  touch "$prefix/.complete"
  rm -rf "$work"
}

# Everything but the prefix goes to standard error, so that callers can take
# the last line of standard output.
if [ -e "$prefix/.complete" ]; then
  echo "Windows winpthreads: $prefix (cached)" >&2
else
  started=$(date +%s)
  build_winpthreads >&2
  echo "Windows winpthreads built in $(($(date +%s) - started)) s: $prefix" >&2
fi
echo "$prefix"
