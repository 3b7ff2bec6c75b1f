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

# thread_local destructors must be registered with libstdc++, which runs them
# from a winpthreads key, and not with the mingw-w64 runtime's own
# __cxa_thread_atexit, which runs them from its TLS callback as the thread
# ends: for a std::thread that is after winpthreads has freed the objects'
# storage. A program whose link line names libmingw32 before libstdc++ (the
# installer: Qt's WinMain entry point does) got the runtime's. Asking for the
# symbol before any library is read, and reading libstdc++ first, settles it.
add_link_options(-Wl,--undefined=__cxa_thread_atexit -lstdc++)

# Some archives ask the linker, in a .drectve section of their objects, to
# export functions: each of libxml2's objects does (it was built for a DLL;
# 1,447 functions), and one of Qt Core's (qt_startup_hook). The linker obeys
# those requests whatever its options say, and every program carried them in
# an export table. A program exports nothing: the programs link copies of
# those archives without that section, which holds nothing else there.
function(link_without_export_requests target)
  get_target_property(configurations ${target} IMPORTED_CONFIGURATIONS)
  set(properties IMPORTED_LOCATION)
  foreach(configuration IN LISTS configurations)
    list(APPEND properties IMPORTED_LOCATION_${configuration})
  endforeach()
  foreach(property IN LISTS properties)
    get_target_property(archive ${target} ${property})
    if(archive)
      get_filename_component(name ${archive} NAME)
      set(copy ${CMAKE_BINARY_DIR}/windows-without-exports/${name})
      file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/windows-without-exports)
      execute_process(COMMAND ${CMAKE_OBJCOPY} --remove-section=.drectve ${archive} ${copy}
                      COMMAND_ERROR_IS_FATAL ANY)
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${archive})
      set_target_properties(${target} PROPERTIES ${property} ${copy})
    endif()
  endforeach()
endfunction()
link_without_export_requests(LibXml2::LibXml2)
link_without_export_requests(Qt6::Core)
