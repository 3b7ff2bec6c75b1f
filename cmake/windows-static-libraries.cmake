# The Windows libraries are static archives, but their headers declare their
# functions as imported from a DLL unless told otherwise, and the packages'
# files do not say so (libxml2's pkg-config file uses a relative prefix that
# CMake's finder cannot read its flags from; libzip's states no flags).
target_compile_definitions(PkgConfig::LIBZIP INTERFACE ZIP_STATIC)
target_compile_definitions(LibXml2::LibXml2 INTERFACE LIBXML_STATIC)

# Every program links the thread library of scripts/build-windows-winpthreads.sh
# ahead of the compilers' own: their link line asks for -lpthread, and the
# folders given with -L are searched before theirs. That copy runs thread_local
# destructors before their storage is freed and never under its locks
# (scripts/winpthreads-thread-exit.patch says why).
if(NOT MODPACK_WINDOWS_WINPTHREADS_PREFIX)
  message(FATAL_ERROR "MODPACK_WINDOWS_WINPTHREADS_PREFIX is not set; "
                      "scripts/build-windows-winpthreads.sh prints it (make windows runs it)")
endif()
add_link_options(-L${MODPACK_WINDOWS_WINPTHREADS_PREFIX}/lib)

# libxml2 was built for a DLL, so its archive marks its functions for export,
# and an executable linking it would carry them all in an export table. A
# program exports nothing.
add_link_options(-Wl,--exclude-all-symbols)
