# `cmake --install` gives the shared library, the SDK's public headers under include/trevane (the
# tests and the older-layer mirror headers stay out) and a package for find_package(Trevane).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS Trevane EXPORT TrevaneTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

get_property(_trevane_modules GLOBAL PROPERTY TREVANE_ALL_MODULES)
foreach(_module ${_trevane_modules})
  get_target_property(_dir ${_module} TREVANE_SOURCE_DIR)
  get_target_property(_path ${_module} TREVANE_HEADER_PATH)
  install(DIRECTORY ${_dir}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/trevane/${_path}
    FILES_MATCHING PATTERN "*.h"
    PATTERN "tests" EXCLUDE
    PATTERN "*_internal.h" EXCLUDE)
endforeach()

set(_config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Trevane)
install(EXPORT TrevaneTargets NAMESPACE Trevane:: DESTINATION ${_config_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/TrevaneConfig.cmake.in
  ${PROJECT_BINARY_DIR}/TrevaneConfig.cmake INSTALL_DESTINATION ${_config_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TrevaneConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TrevaneConfig.cmake
  ${PROJECT_BINARY_DIR}/TrevaneConfigVersion.cmake DESTINATION ${_config_dir})
