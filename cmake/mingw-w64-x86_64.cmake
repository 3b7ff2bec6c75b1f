# Cross build for 64-bit Windows with Debian's mingw-w64 compilers (posix
# threads, for std::thread). The static libraries come from
# scripts/build-windows-deps.sh, whose prefix is MODPACK_WINDOWS_PREFIX (a cache
# variable, or the environment variable of that name).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triplet}-windres)
set(CMAKE_AR ${mingw_triplet}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${mingw_triplet}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT MODPACK_WINDOWS_PREFIX AND DEFINED ENV{MODPACK_WINDOWS_PREFIX})
  set(MODPACK_WINDOWS_PREFIX "$ENV{MODPACK_WINDOWS_PREFIX}")
endif()
# try_compile projects read this file again without the cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MODPACK_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triplet} ${MODPACK_WINDOWS_PREFIX})
if(MODPACK_WINDOWS_PREFIX)
  list(PREPEND CMAKE_PREFIX_PATH ${MODPACK_WINDOWS_PREFIX})
endif()
# Programs (moc, python, wine) are the build machine's; everything linked is
# the target's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No libgcc, libstdc++ or winpthread DLL beside the executables.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# pkg-config reads the prefix's files only, never the build machine's.
if(MODPACK_WINDOWS_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} "${MODPACK_WINDOWS_PREFIX}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
endif()
