# Shared settings for every module of the project.
add_library(trevane_options INTERFACE)
target_compile_options(trevane_options INTERFACE -Wall -Wextra)
if(TREVANE_WERROR)
  target_compile_options(trevane_options INTERFACE -Werror)
endif()
target_include_directories(trevane_options INTERFACE
  ${PROJECT_SOURCE_DIR}
  ${PROJECT_SOURCE_DIR}/sdk)
if(TREVANE_SANITIZE)
  target_compile_options(trevane_options INTERFACE
    -fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer -fno-sanitize-recover=undefined,float-cast-overflow)
  target_link_options(trevane_options INTERFACE -fsanitize=address,undefined,float-cast-overflow)
endif()

# trevane_module(<target> DEPENDS <targets...>)
# One static library per subsystem folder: every .cpp of the folder (not of tests/), and a
# test executable from tests/*.cpp when that folder has any.
# Every module with sources is also recorded in the global property TREVANE_SDK_MODULES so
# that the shipped shared library can link them all.
function(trevane_module target)
  cmake_parse_arguments(ARG "" "" "DEPENDS;TEST_DEPENDS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(_sources)
    add_library(${target} STATIC ${_sources})
    target_link_libraries(${target} PUBLIC trevane_options ${ARG_DEPENDS})
    set_property(GLOBAL APPEND PROPERTY TREVANE_SDK_MODULES ${target})
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE trevane_options ${ARG_DEPENDS})
  endif()
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(TREVANE_BUILD_TESTS AND _tests)
    add_executable(${target}_tests ${_tests})
    target_link_libraries(${target}_tests PRIVATE ${target} ${ARG_TEST_DEPENDS}
      GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${target}_tests PRIVATE
      TREVANE_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/testdata")
    gtest_discover_tests(${target}_tests DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
