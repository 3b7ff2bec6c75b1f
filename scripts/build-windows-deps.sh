#!/bin/sh
# Builds the static Windows libraries the installer links (zlib, bzip2, libzip,
# libxml2, curl on Schannel, a small Qt) from Debian's own source packages with
# the mingw-w64 posix-thread compilers, into one prefix kept in a cache outside
# the clone. The cache is keyed by this script and the toolchain file, so a
# second run on the same machine only prints the prefix.
#
#   scripts/build-windows-deps.sh           build if needed; the last line is the prefix
#   scripts/build-windows-deps.sh --prefix  print the prefix only, build nothing
#
# MODPACK_WINDOWS_CACHE chooses the cache folder (default ~/.cache/modpack-installer).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
toolchain="$here/../cmake/mingw-w64-x86_64.cmake"
key=$(cat "$0" "$toolchain" | sha256sum | cut -c1-16)
cache="${MODPACK_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/modpack-installer}"
prefix="$cache/windows-$key"
work="$cache/work-$key"
jobs=$(nproc)

if [ "${1:-}" = "--prefix" ]; then
  echo "$prefix"
  exit 0
fi

# One step: its name, then its time once done.
step() {
  name=$1
  shift
  echo "==> $name" >&2
  started=$(date +%s)
  "$@"
  echo "<== $name: $(($(date +%s) - started)) s" >&2
}

# A library already built in an interrupted run is not built again.
library() {
  name=$1
  shift
  if [ -e "$work/$name.done" ]; then
    echo "==> $name: built already" >&2
    return
  fi
  step "$name" "$@"
  touch "$work/$name.done"
}

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# The compilers and source tools, then Wine and a virtual display for the tests.
packages="
gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix mingw-w64-tools
binutils-mingw-w64-x86-64 cmake ninja-build make dpkg-dev perl python3
pkg-config qt6-base-dev qt6-base-dev-tools
wine wine64 libwine fonts-wine fonts-dejavu-core xvfb xauth xdotool imagemagick
"

# The source entries sit in a file of their own, on the mirror of the binary
# ones. The security archive is left out: its mirror here serves no sources.
add_source_entries() {
  list=/etc/apt/sources.list.d/modpack-installer-sources.sources
  mirror=$(grep -h -o 'https\?://[^ ]*/debian/\?$' /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null | head -n 1)
  cat >"$work.sources" <<EOF_SOURCES
Types: deb-src
URIs: ${mirror:-http://deb.debian.org/debian}
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF_SOURCES
  if cmp -s "$work.sources" "$list"; then
    rm "$work.sources"
    return 1
  fi
  as_root mv "$work.sources" "$list"
}

install_packages() {
  missing=""
  for package in $packages; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      missing="$missing $package"
    fi
  done
  if add_source_entries || [ -n "$missing" ]; then
    as_root apt-get update
  fi
  if [ -n "$missing" ]; then
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive as_root apt-get install -y --no-install-recommends $missing
  fi
}

fetch_sources() {
  rm -rf "$work/src"
  mkdir -p "$work/src"
  (cd "$work/src" && apt-get source -q zlib bzip2 libzip libxml2 curl qt6-base >/dev/null)
  rm -f "$work/src"/*.tar.* "$work/src"/*.dsc
}

# The unpacked source folder of a package (qt6-base unpacks as qt6-base-6.4.2...).
source_dir() {
  find "$work/src" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -n 1
}

cross=x86_64-w64-mingw32
cc=$cross-gcc-posix
ar=$cross-gcc-ar-posix

cmake_library() {
  name=$1
  source=$2
  shift 2
  log="$work/build/$name.log"
  if ! cmake -S "$source" -B "$work/build/$name" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DMODPACK_WINDOWS_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF "$@" >"$log" 2>&1 ||
    ! cmake --build "$work/build/$name" --parallel "$jobs" >>"$log" 2>&1 ||
    ! cmake --install "$work/build/$name" >>"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "$name failed; its whole log: $log" >&2
    exit 1
  fi
}

# Neither zlib's configure nor bzip2's makefile knows mingw: their few files
# are compiled by hand.
build_c_archive() {
  source=$1
  archive=$2
  shift 2
  objects="$work/build/$archive"
  mkdir -p "$objects"
  for file in "$@"; do
    $cc -O2 -c "$source/$file" -o "$objects/${file%.c}.o"
  done
  $ar rcs "$prefix/lib/$archive" "$objects"/*.o
}

build_zlib() {
  source=$(source_dir zlib)
  build_c_archive "$source" libz.a adler32.c compress.c crc32.c deflate.c gzclose.c gzlib.c \
    gzread.c gzwrite.c infback.c inffast.c inflate.c inftrees.c trees.c uncompr.c zutil.c
  cp "$source/zlib.h" "$source/zconf.h" "$prefix/include/"
}

build_bzip2() {
  source=$(source_dir bzip2)
  build_c_archive "$source" libbz2.a blocksort.c huffman.c crctable.c randtable.c \
    compress.c decompress.c bzlib.c
  cp "$source/bzlib.h" "$prefix/include/"
}

build_libzip() {
  cmake_library libzip "$(source_dir libzip)" \
    -DENABLE_OPENSSL=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_COMMONCRYPTO=OFF \
    -DENABLE_WINDOWS_CRYPTO=ON -DENABLE_BZIP2=ON -DENABLE_LZMA=OFF \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
}

# No iconv exists for mingw here: UTF-8/16, Latin-1 and ISO-8859-x only.
build_libxml2() {
  cmake_library libxml2 "$(source_dir libxml2)" \
    -DLIBXML2_WITH_ICONV=OFF -DLIBXML2_WITH_ICU=OFF -DLIBXML2_WITH_LZMA=OFF \
    -DLIBXML2_WITH_ZLIB=OFF -DLIBXML2_WITH_PYTHON=OFF -DLIBXML2_WITH_HTTP=OFF \
    -DLIBXML2_WITH_FTP=OFF -DLIBXML2_WITH_TESTS=OFF -DLIBXML2_WITH_PROGRAMS=OFF
}

# Windows' own TLS (Schannel) and HTTP(S) only.
build_curl() {
  cmake_library curl "$(source_dir curl)" \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF \
    -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF -DCURL_ZLIB=ON -DHTTP_ONLY=ON \
    -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none
}

# Core, Gui, Widgets and Test with the windows and offscreen platforms.
# OpenGL is switched off through its input (the feature alone leaves dynamic GL
# on); Direct2D 1.1 is off but not Direct2D, whose DirectWrite font database the
# windows platform calls; Debian's tarball has no wintab, hence no tablets.
build_qt() {
  cmake_library qtbase "$(source_dir qt6-base)" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_QMAKE_TARGET_MKSPEC=win32-g++ \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF \
    -DFEATURE_direct2d1_1=OFF -DFEATURE_tabletevent=OFF \
    -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_xml=OFF -DFEATURE_dbus=OFF \
    -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_icu=OFF \
    -DFEATURE_system_zlib=ON -DFEATURE_freetype=ON -DFEATURE_system_freetype=OFF \
    -DFEATURE_fontconfig=OFF -DFEATURE_harfbuzz=ON -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_system_pcre2=OFF -DFEATURE_system_doubleconversion=OFF \
    -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF -DFEATURE_jpeg=OFF
}

# Everything but the prefix goes to standard error, so that callers can take
# the last line of standard output.
build_all() {
  total_started=$(date +%s)
  mkdir -p "$work/build" "$prefix/lib" "$prefix/include"
  step "Debian packages" install_packages
  if [ ! -e "$work/sources.done" ]; then
    step "Debian source packages" fetch_sources
    touch "$work/sources.done"
  fi
  export MODPACK_WINDOWS_PREFIX="$prefix"
  library zlib build_zlib
  library bzip2 build_bzip2
  library libzip build_libzip
  library libxml2 build_libxml2
  library curl build_curl
  library qtbase build_qt
  touch "$prefix/.complete"
  rm -rf "$work"
  echo "Windows libraries built in $(($(date +%s) - total_started)) s: $prefix"
}

if [ -e "$prefix/.complete" ]; then
  mkdir -p "$work"
  install_packages >&2
  rmdir "$work"
  echo "Windows libraries: $prefix (cached)" >&2
else
  build_all >&2
fi
echo "$prefix"
