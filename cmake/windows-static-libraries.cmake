# The Windows libraries are static archives, but their headers declare their
# functions as imported from a DLL unless told otherwise, and the packages'
# files do not say so (libxml2's pkg-config file uses a relative prefix that
# CMake's finder cannot read its flags from; libzip's states no flags).
target_compile_definitions(PkgConfig::LIBZIP INTERFACE ZIP_STATIC)
target_compile_definitions(LibXml2::LibXml2 INTERFACE LIBXML_STATIC)
