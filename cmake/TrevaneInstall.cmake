# `cmake --install` gives the shared library, the SDK's public headers under include/trevane (those
# of internal classes, the tests and the platform stand-ins stay out) and a package for
# find_package(Trevane).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS Trevane EXPORT TrevaneTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

get_property(_public_headers GLOBAL PROPERTY TREVANE_PUBLIC_HEADERS)
get_property(_public_header_files GLOBAL PROPERTY TREVANE_PUBLIC_HEADER_FILES)
foreach(_header _file IN ZIP_LISTS _public_headers _public_header_files)
  get_filename_component(_dir ${_header} DIRECTORY)
  install(FILES ${_file} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/trevane/${_dir})
endforeach()

set(_config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Trevane)
install(EXPORT TrevaneTargets NAMESPACE Trevane:: DESTINATION ${_config_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/TrevaneConfig.cmake.in
  ${PROJECT_BINARY_DIR}/TrevaneConfig.cmake INSTALL_DESTINATION ${_config_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TrevaneConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TrevaneConfig.cmake
  ${PROJECT_BINARY_DIR}/TrevaneConfigVersion.cmake DESTINATION ${_config_dir})
