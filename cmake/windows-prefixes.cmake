# Read right after project() by the windows preset, before any library is
# looked for. The toolchain file knows the prefix of
# scripts/build-windows-deps.sh only; this adds what pkg-config needs beside it.
# pkg_check_modules reads the lib/pkgconfig folder of every CMAKE_PREFIX_PATH
# entry, and looks for the libraries it is given under CMAKE_FIND_ROOT_PATH only.

# scripts/build-windows-libdeflate.sh builds libdeflate into a prefix of its own.
if(MODPACK_WINDOWS_LIBDEFLATE_PREFIX)
  list(APPEND CMAKE_PREFIX_PATH ${MODPACK_WINDOWS_LIBDEFLATE_PREFIX})
  list(APPEND CMAKE_FIND_ROOT_PATH ${MODPACK_WINDOWS_LIBDEFLATE_PREFIX})
endif()

# zlib is compiled by hand into the main prefix and comes without a pkg-config
# file: one is written into a small prefix of the build tree.
if(MODPACK_WINDOWS_PREFIX)
  file(STRINGS ${MODPACK_WINDOWS_PREFIX}/include/zlib.h zlib_version_line
       REGEX "^#define ZLIB_VERSION \"")
  string(REGEX REPLACE ".*\"(.*)\".*" "\\1" zlib_version "${zlib_version_line}")
  set(zlib_description_prefix ${CMAKE_BINARY_DIR}/windows-zlib)
  file(WRITE ${zlib_description_prefix}/lib/pkgconfig/zlib.pc
"prefix=${MODPACK_WINDOWS_PREFIX}
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: zlib
Description: zlib compression library
Version: ${zlib_version}
Libs: -L\${libdir} -lz
Cflags: -I\${includedir}
")
  list(APPEND CMAKE_PREFIX_PATH ${zlib_description_prefix})
endif()
