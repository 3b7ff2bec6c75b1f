# Sourced by build-windows-libdeflate.sh and build-windows-winpthreads.sh: one
# Windows library built apart from Debian's source with the mingw-w64
# posix-thread compilers, into a cached prefix of its own beside the one of
# build-windows-deps.sh, so that it can change without the hour those take to
# build again. That script installs the compilers and the deb-src entry used
# here, so it runs first (make windows sees to it).
#
# MODPACK_WINDOWS_CACHE chooses the cache folder (default ~/.cache/modpack-installer).

here=$(cd "$(dirname "$0")" && pwd)
cache="${MODPACK_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/modpack-installer}"
cross=x86_64-w64-mingw32

# windows_library NAME FILE...: the library's prefix and work folder, keyed by
# the script that builds it, this file and the FILEs its build reads, so that a
# second run on the same machine only prints the prefix.
windows_library() {
  name=$1
  shift
  key=$(cat "$0" "$here/windows-library.sh" "$@" | sha256sum | cut -c1-16)
  prefix="$cache/$name-$key"
  work="$cache/work-$name-$key"
}

# fetch_source PACKAGE: Debian's source of PACKAGE, unpacked in a new work
# folder; `source` is its folder.
fetch_source() {
  rm -rf "$work"
  mkdir -p "$work"
  (cd "$work" && apt-get source -q "$1" >"$work/source.log" 2>&1)
  source=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -n 1)
}

# logged COMMAND...: runs it into the work folder's build.log, whose end is
# shown when it fails.
logged() {
  if ! "$@" >"$work/build.log" 2>&1; then
    tail -n 40 "$work/build.log"
    echo "$name failed; its whole log: $work/build.log"
    exit 1
  fi
}

# build_once LABEL BUILD [--prefix]: runs the function BUILD unless the prefix
# is complete already; with --prefix, only prints the prefix. The prefix is the
# last line of standard output and everything else goes to standard error, so
# that callers can take it with $(...).
build_once() {
  if [ "${3:-}" = "--prefix" ]; then
    echo "$prefix"
    return 0
  fi
  if [ -e "$prefix/.complete" ]; then
    echo "$1: $prefix (cached)" >&2
  else
    started=$(date +%s)
    "$2" >&2
    touch "$prefix/.complete"
    rm -rf "$work"
    echo "$1 built in $(($(date +%s) - started)) s: $prefix" >&2
  fi
  echo "$prefix"
}
