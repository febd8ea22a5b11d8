# One library per folder, each declaring exactly the libraries it uses.
#
# A library sees only its own headers and those of the libraries it links: the build gives each one
# an include root of its own under stage/, holding a link to its folder alone, so an include of a
# library that is not declared fails to compile. Warnings stay private to the project's targets.

add_library(trevane_warnings INTERFACE)
target_compile_options(trevane_warnings INTERFACE -Wall -Wextra
  $<$<BOOL:${TREVANE_WERROR}>:-Werror>)

set(TREVANE_STAGE_DIR ${PROJECT_BINARY_DIR}/stage)

# trevane_shared_headers(<group> <target> <headers...>)
# The headers are parsed once for all targets of the group, not once per source: the group's first
# target builds the precompiled header, the others reuse it (their flags must be the same). ccache
# caches such sources only when told that the precompiled header may differ in its macros and time
# stamps.
function(trevane_shared_headers group target)
  get_property(_first GLOBAL PROPERTY TREVANE_SHARED_HEADERS_${group})
  if(_first)
    target_precompile_headers(${target} REUSE_FROM ${_first})
  else()
    target_precompile_headers(${target} PRIVATE ${ARGN})
    set_property(GLOBAL PROPERTY TREVANE_SHARED_HEADERS_${group} ${target})
  endif()
  get_target_property(_launcher ${target} CXX_COMPILER_LAUNCHER)
  if(_launcher MATCHES "ccache")
    set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER
      ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros ${_launcher})
  endif()
endfunction()

# GoogleTest and the standard headers most tests use, parsed once for all test programs.
function(trevane_test_headers target)
  trevane_shared_headers(TESTS ${target} <gtest/gtest.h> <algorithm> <cmath> <cstring>
    <functional> <memory> <random> <string> <vector>)
endfunction()

# trevane_test_shards(<name> <program> <shards> [ALONE <gtest filters...>])
# Registers the test program with CTest as <shards> tests, each running every <shards>-th of its
# tests (GoogleTest's own sharding), so that a large program neither holds up the suite as one
# long test nor costs a test listing at build time. One shard keeps the program whole. Each ALONE
# filter (a GoogleTest filter such as Suite.Test) runs as a CTest test of its own, <name>.<filter>,
# and the shards leave its tests out: a test much longer than the others would otherwise make its
# shard the suite's longest. The program's TREVANE_CTEST_NAMES property lists the CTest tests made.
function(trevane_test_shards name program shards)
  cmake_parse_arguments(ARG "" "" "ALONE" ${ARGN})
  set(_names)
  set(_exclude)
  foreach(_filter ${ARG_ALONE})
    string(REGEX REPLACE "[^A-Za-z0-9_.]" "_" _alone ${_filter})
    add_test(NAME ${name}.${_alone} COMMAND ${program} --gtest_filter=${_filter})
    list(APPEND _names ${name}.${_alone})
    list(APPEND _exclude ${_filter})
  endforeach()
  # Filters are joined by ":" in GoogleTest; a leading "-" leaves out what they match.
  set(_environment "GTEST_FILTER=*")
  if(_exclude)
    list(JOIN _exclude ":" _exclude)
    set(_environment "GTEST_FILTER=-${_exclude}")
  endif()
  if(shards LESS_EQUAL 1)
    add_test(NAME ${name} COMMAND ${program})
    if(_environment)
      set_tests_properties(${name} PROPERTIES ENVIRONMENT "${_environment}")
    endif()
    list(APPEND _names ${name})
    set_property(TARGET ${program} PROPERTY TREVANE_CTEST_NAMES ${_names})
    return()
  endif()
  math(EXPR _last "${shards} - 1")
  foreach(_index RANGE ${_last})
    add_test(NAME ${name}.${_index} COMMAND ${program})
    set_tests_properties(${name}.${_index} PROPERTIES
      ENVIRONMENT "GTEST_SHARD_INDEX=${_index};GTEST_TOTAL_SHARDS=${shards};${_environment}")
    list(APPEND _names ${name}.${_index})
  endforeach()
  # What a folder's own CMakeLists.txt sets properties of (fixtures, for instance).
  set_property(TARGET ${program} PROPERTY TREVANE_CTEST_NAMES ${_names})
endfunction()

# trevane_sweep_tests(<tests...>)
# Tests that fail a program's allocations one at a time, each run in a forked child. Every
# allocation stores the stack it was made from in AddressSanitizer's stack table; a stack new to a
# child is written into a table page the child shares with its parent, so that each child copies
# pages of it (a copy-on-write fault each), and eight frames instead of thirty cut those copies by a
# third. Eight frames still name the allocation's caller past the sweep's own allocation functions
# in a report; no check changes, and the table lives outside the allocations a sweep counts.
function(trevane_sweep_tests)
  set_property(TEST ${ARGN} APPEND PROPERTY ENVIRONMENT_MODIFICATION
    "ASAN_OPTIONS=string_append::malloc_context_size=8")
endfunction()

# trevane_module(<target> [SHARED | OUTSIDE_SDK] [PUBLIC <libs...>] [PRIVATE <libs...>]
#                [TEST_DEPENDS <libs...>] [TEST_SHARDS <n>] [TEST_ALONE <filters...>])
# Every .cpp of the folder (not of tests/) makes a static library; tests/*.cpp make one test
# program, run by CTest as one test or, with TEST_SHARDS, as n shards of it; TEST_ALONE names the
# long tests that run as CTest tests of their own (see trevane_test_shards). A folder without
# sources gives an interface library.
# SHARED makes a shared library instead (a stand-in host that the host program and a plug-in it
# loads must share); SHARED and OUTSIDE_SDK libraries are not part of the shipped SDK library.
function(trevane_module target)
  cmake_parse_arguments(ARG "SHARED;OUTSIDE_SDK" "TEST_SHARDS"
    "PUBLIC;PRIVATE;TEST_DEPENDS;TEST_ALONE"
    ${ARGN})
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
    # Compiled sixteen test files to a unit, a test program costs less than half the processor
    # time: the project's headers are parsed, and what they instantiate is compiled, once per
    # unit.
    # Every test file of a folder must therefore compile in one unit with the others (no two
    # may define one name at file scope, even in an anonymous namespace). Such a file is
    # included by the unit, so GCC's warning about fixtures in anonymous namespaces does not
    # apply to it.
    if(TREVANE_UNITY_TESTS)
      set_target_properties(${target}_tests PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
      target_compile_options(${target}_tests PRIVATE
        $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    endif()
    if(NOT ARG_TEST_SHARDS)
      set(ARG_TEST_SHARDS 1)
    endif()
    trevane_test_shards(${target} ${target}_tests ${ARG_TEST_SHARDS} ALONE ${ARG_TEST_ALONE})
  endif()
endfunction()

# trevane_oracle_python(<var> <module>...)
# Sets <var> to a Python 3 that imports every module named, or to "" when none does. The oracles
# (pycollada, ezdxf) come with the system's Python, and another python3 found first may lack them,
# so each candidate is asked.
function(trevane_oracle_python out)
  find_package(Python3 COMPONENTS Interpreter QUIET)
  string(JOIN ", " _imports ${ARGN})
  set(_found "")
  foreach(_python ${Python3_EXECUTABLE} /usr/bin/python3)
    if(NOT _found AND EXISTS ${_python})
      execute_process(COMMAND ${_python} -c "import ${_imports}" RESULT_VARIABLE _missing OUTPUT_QUIET ERROR_QUIET)
      if(_missing EQUAL 0)
        set(_found ${_python})
      endif()
    endif()
  endforeach()
  set(${out} "${_found}" PARENT_SCOPE)
endfunction()
