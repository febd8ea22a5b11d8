# One library per folder, each declaring exactly the libraries it uses.
#
# A library sees only its own headers and those of the libraries it links: the build gives each one
# an include root of its own under stage/, holding a link to its folder alone, so an include of a
# library that is not declared fails to compile. Warnings stay private to the project's targets.

add_library(trevane_warnings INTERFACE)
target_compile_options(trevane_warnings INTERFACE -Wall -Wextra
  $<$<BOOL:${TREVANE_WERROR}>:-Werror>)

set(TREVANE_STAGE_DIR ${PROJECT_BINARY_DIR}/stage)

# GoogleTest and the standard headers most tests use are parsed once for all test programs, not
# once per test source: the first test program builds the precompiled header, the others reuse it
# (their flags are the same). ccache caches such sources only when told that the precompiled
# header may differ in its macros and time stamps.
function(trevane_test_headers target)
  get_property(_first GLOBAL PROPERTY TREVANE_TEST_HEADERS_TARGET)
  if(_first)
    target_precompile_headers(${target} REUSE_FROM ${_first})
  else()
    target_precompile_headers(${target} PRIVATE <gtest/gtest.h> <algorithm> <cmath> <cstring>
      <functional> <memory> <random> <string> <vector>)
    set_property(GLOBAL PROPERTY TREVANE_TEST_HEADERS_TARGET ${target})
  endif()
  get_target_property(_launcher ${target} CXX_COMPILER_LAUNCHER)
  if(_launcher MATCHES "ccache")
    set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER
      ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros ${_launcher})
  endif()
endfunction()

# trevane_module(<target> [SHARED | OUTSIDE_SDK] [PUBLIC <libs...>] [PRIVATE <libs...>]
#                [TEST_DEPENDS <libs...>])
# Every .cpp of the folder (not of tests/) makes a static library; tests/*.cpp make one test
# program, run by CTest as a whole. A folder without sources gives an interface library.
# SHARED makes a shared library instead (a stand-in host that the host program and a plug-in it
# loads must share); SHARED and OUTSIDE_SDK libraries are not part of the shipped SDK library.
function(trevane_module target)
  cmake_parse_arguments(ARG "SHARED;OUTSIDE_SDK" "" "PUBLIC;PRIVATE;TEST_DEPENDS" ${ARGN})
  file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "^sdk/" "" _header_path "${_rel}")
  set(_stage ${TREVANE_STAGE_DIR}/${target})
  get_filename_component(_stage_parent ${_stage}/${_header_path} DIRECTORY)
  file(MAKE_DIRECTORY ${_stage_parent})
  if(NOT EXISTS ${_stage}/${_header_path})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${_stage}/${_header_path} SYMBOLIC)
  endif()

  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(_sources)
    if(ARG_SHARED)
      add_library(${target} SHARED ${_sources})
    else()
      add_library(${target} STATIC ${_sources})
    endif()
    target_include_directories(${target} PUBLIC
      $<BUILD_INTERFACE:${_stage}> $<INSTALL_INTERFACE:include/trevane>)
    target_link_libraries(${target} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE}
      $<BUILD_INTERFACE:trevane_warnings>)
    if(NOT ARG_SHARED AND NOT ARG_OUTSIDE_SDK)
      set_property(GLOBAL APPEND PROPERTY TREVANE_SDK_MODULES ${target})
    endif()
    set_property(GLOBAL APPEND PROPERTY TREVANE_LAYERED_MODULES ${target})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE
      $<BUILD_INTERFACE:${_stage}> $<INSTALL_INTERFACE:include/trevane>)
    target_link_libraries(${target} INTERFACE ${ARG_PUBLIC} ${ARG_PRIVATE})
  endif()
  set_property(GLOBAL APPEND PROPERTY TREVANE_ALL_MODULES ${target})
  # The SDK's headers are its API, installed under their include path, except those of its
  # internal classes (*_internal.h); the platform stand-ins stay inside the library.
  if(_rel MATCHES "^sdk/" AND NOT ARG_SHARED AND NOT ARG_OUTSIDE_SDK)
    file(GLOB _headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
      ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    list(FILTER _headers EXCLUDE REGEX "_internal\\.h$")
    foreach(_header ${_headers})
      set_property(GLOBAL APPEND PROPERTY TREVANE_PUBLIC_HEADERS ${_header_path}/${_header})
      set_property(GLOBAL APPEND PROPERTY TREVANE_PUBLIC_HEADER_FILES
        ${CMAKE_CURRENT_SOURCE_DIR}/${_header})
    endforeach()
  endif()
  set_property(TARGET ${target} PROPERTY TREVANE_HEADER_PATH ${_header_path})
  set_property(TARGET ${target} PROPERTY TREVANE_SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(TARGET ${target} PROPERTY TREVANE_DECLARED ${ARG_PUBLIC} ${ARG_PRIVATE})

  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(TREVANE_BUILD_TESTS AND _tests)
    add_executable(${target}_tests ${_tests})
    target_link_libraries(${target}_tests PRIVATE ${target} ${ARG_TEST_DEPENDS} trevane_warnings
      GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${target}_tests PRIVATE
      TREVANE_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/testdata")
    # Optimising the large test bodies under the sanitizers costs most of the build and finds
    # nothing the optimised libraries would not: the tests themselves are built plain.
    if(TREVANE_SANITIZE)
      target_compile_options(${target}_tests PRIVATE -O0)
    endif()
    trevane_test_headers(${target}_tests)
    add_test(NAME ${target} COMMAND ${target}_tests)
  endif()
endfunction()
