# Helpers that keep every module's CMakeLists.txt to a few lines.
#
# velmora_module(<target> [ENGINE] [DEPS <targets>...])
#   A static library from every .c/.cpp below the calling folder, except its
#   tests/ folder and any subfolder with a CMakeLists.txt of its own. ENGINE
#   modules get the engine's deterministic float flags.
#
# velmora_tests(<module-target> [SUPPORT <names>...] [DEPS <targets>...]
#               [GROUPS <name> <filter> [<name> <filter>...]])
#   One GoogleTest executable <module-target>Tests from the module's tests/*.cpp,
#   linked with the module, the named tests/support libraries and gtest_main.
#   Each of its tests is a ctest test of its own, but for those a group names
#   (see velmora_test_groups).

set(VELMORA_ENGINE_FLAGS -ffp-contract=off -fno-fast-math)
# GCC accepts -fexcess-precision=standard for C++ only from version 13 and
# clang 14 not at all; on x86-64 (SSE2 arithmetic) there is no excess precision
# to remove anyway.
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-fexcess-precision=standard VELMORA_HAS_EXCESS_PRECISION_FLAG)
if(VELMORA_HAS_EXCESS_PRECISION_FLAG)
  list(APPEND VELMORA_ENGINE_FLAGS -fexcess-precision=standard)
endif()

# A clean build is mostly compile time, and most of a unit's time at -O2 -g
# goes into full debug info (types, variables and their locations). Every
# unit of the RelWithDebInfo build carries line tables only (-g1): a failing
# test's message, a sanitizer report, a backtrace and a debugger's stack
# still name function, file and line. A build for stepping through with
# variables is CMAKE_BUILD_TYPE=Debug.
#
# Test programs and their helpers are built for a fast build rather than a
# fast run: -Og, the optimisation level that keeps a program debuggable. The
# code under test keeps the build type's optimisation. Benchmarks keep -O2,
# since they time what they are built with.
set(VELMORA_LINE_TABLES_ONLY $<$<AND:$<CONFIG:RelWithDebInfo>,$<COMPILE_LANGUAGE:C,CXX>>:-g1>)
add_compile_options(${VELMORA_LINE_TABLES_ONLY})
set(VELMORA_TEST_OPTIMISATION $<$<CONFIG:RelWithDebInfo>:-Og>)
function(velmora_test_program target)
  target_compile_options(${target} PRIVATE ${VELMORA_TEST_OPTIMISATION})
endfunction()

# Test files are compiled in batches, so that the headers and templates they
# share are compiled once per batch rather than once per file. Each test file
# keeps its names to itself inside `namespace { namespace VELMORA_UNITY_ID {`:
# the macro is a different name for every file of a batch, so a helper of one
# file can neither clash with nor be silently chosen by another file's call.
# Outside a batch the macro is undefined and names a namespace like any other.
# A source that does not open that namespace (shared code for the other
# files, whose names are meant to be seen, or the test main) is compiled on
# its own.
function(velmora_test_batches target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_UNIQUE_ID VELMORA_UNITY_ID)
  get_target_property(srcs ${target} SOURCES)
  foreach(src ${srcs})
    file(STRINGS ${src} opens REGEX "namespace VELMORA_UNITY_ID")
    if(NOT opens)
      set_source_files_properties(${src} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# Precompiled headers. The standard library, nlohmann/json and GoogleTest
# are parsed once per build instead of once per source file: every library
# module shares one precompiled header and every test target (and test
# support library) another, each made by a small target of its own so that
# modules added later reuse them without saying so. Engine modules keep
# their deterministic float flags to themselves and go without, as does any
# target with C sources (the headers are C++).
set(VELMORA_PCH_COMMON
    <algorithm> <array> <chrono> <cstdint> <functional> <map> <memory> <mutex>
    <optional> <set> <stdexcept> <string> <string_view> <unordered_map>
    <utility> <variant> <vector> <nlohmann/json.hpp>)

# The shared precompiled header of `kind` (lib or tests), made on first use.
function(_velmora_pch kind)
  set(pch velmora-pch-${kind})
  if(TARGET ${pch})
    return()
  endif()
  set(src ${PROJECT_BINARY_DIR}/${pch}.cpp)
  if(NOT EXISTS ${src})
    file(WRITE ${src} "// Compiles the shared precompiled header only.\n")
  endif()
  add_library(${pch} STATIC ${src})
  set(headers ${VELMORA_PCH_COMMON})
  target_link_libraries(${pch} PRIVATE nlohmann_json::nlohmann_json)
  if(kind STREQUAL "tests")
    list(APPEND headers <gtest/gtest.h> <gmock/gmock.h>)
    # The header is only reused by units compiled with the same flags.
    velmora_test_program(${pch})
    # The same interface definitions as the test targets that reuse it.
    target_link_libraries(${pch} PRIVATE GTest::gtest GTest::gmock)
  endif()
  target_precompile_headers(${pch} PRIVATE ${headers})
endfunction()

# Lets `target` reuse the shared precompiled header of `kind` when all its
# sources are C++.
function(_velmora_use_pch target kind)
  get_target_property(srcs ${target} SOURCES)
  list(FILTER srcs INCLUDE REGEX "\\.c$")
  if(srcs)
    return()
  endif()
  _velmora_pch(${kind})
  target_precompile_headers(${target} REUSE_FROM velmora-pch-${kind})
endfunction()

function(velmora_module target)
  cmake_parse_arguments(M "ENGINE" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  list(FILTER srcs EXCLUDE REGEX "/tests/")
  # A subfolder with a CMakeLists.txt of its own is a target of its own.
  file(GLOB_RECURSE nested CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(n ${nested})
    get_filename_component(d ${n} DIRECTORY)
    set(kept)
    foreach(src ${srcs})
      string(FIND "${src}" "${d}/" at)
      if(NOT at EQUAL 0)
        list(APPEND kept ${src})
      endif()
    endforeach()
    set(srcs ${kept})
  endforeach()
  if(NOT srcs)
    # Header-only so far.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${M_DEPS})
    return()
  endif()
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${M_DEPS})
  if(M_ENGINE)
    target_compile_options(${target} PRIVATE ${VELMORA_ENGINE_FLAGS})
  else()
    _velmora_use_pch(${target} lib)
  endif()
endfunction()

# velmora_test_groups(<executable> <name> <filter> [<name> <filter>...])
#   Adds the GoogleTest program's tests, each a ctest test of its own as
#   gtest_discover_tests finds them, but for the groups: each group is one
#   ctest test <name> that runs, in one process, the tests its GoogleTest
#   filter names (patterns joined by ":", none of them negative) that no
#   group before it names. A process that checks pages loads the
#   recogniser's models, signs its documents and draws its pages once for
#   all the tests it runs rather than once for each; grouping the tests that
#   share them saves most of their time. A group is sized to stay well
#   inside the test timeout on a loaded machine. Its tests run as before,
#   one after another, and a failure names the failing test in the group's
#   output. A disabled test is in no group (a filter does not name it) and
#   stays a disabled entry of its own. A group that runs no test fails, so
#   that a renamed suite is not silently left unrun; a test no group names
#   still runs on its own.
function(velmora_test_groups exe)
  set(groups ${ARGN})
  list(LENGTH groups count)
  math(EXPR odd "${count} % 2")
  if(odd)
    message(FATAL_ERROR "velmora_test_groups(${exe}): a name and a filter for each group")
  endif()
  # The patterns of the groups so far.
  set(grouped)
  while(groups)
    list(POP_FRONT groups name filter)
    if(filter MATCHES "-")
      message(FATAL_ERROR "velmora_test_groups(${exe}): group ${name}'s filter may name no test to leave out")
    endif()
    set(runs ${filter})
    if(grouped)
      string(APPEND runs "-${grouped}")
      string(APPEND grouped ":${filter}")
    else()
      set(grouped ${filter})
    endif()
    add_test(NAME ${name} COMMAND ${exe} --gtest_filter=${runs} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    # The properties of a discovered test, but for its SKIP_REGULAR_EXPRESSION:
    # one skipped test would mark the whole group skipped.
    set_tests_properties(${name} PROPERTIES ${VELMORA_TEST_PROPERTIES}
                         FAIL_REGULAR_EXPRESSION "\\[==========\\] Running 0 tests from")
  endwhile()
  if(grouped)
    gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${grouped}" PROPERTIES ${VELMORA_TEST_PROPERTIES})
  else()
    gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60 PROPERTIES ${VELMORA_TEST_PROPERTIES})
  endif()
endfunction()

function(velmora_tests module)
  cmake_parse_arguments(T "ENGINE" "" "SUPPORT;DEPS;GROUPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT srcs)
    return()
  endif()
  set(exe ${module}Tests)
  add_executable(${exe} ${srcs})
  set(support_libs)
  foreach(s ${T_SUPPORT})
    list(APPEND support_libs velmora-test-${s})
  endforeach()
  target_link_libraries(${exe} PRIVATE ${module} ${support_libs} ${T_DEPS}
                        velmora-test-common GTest::gtest GTest::gmock GTest::gtest_main)
  velmora_test_program(${exe})
  velmora_test_batches(${exe})
  if(T_ENGINE)
    target_compile_options(${exe} PRIVATE ${VELMORA_ENGINE_FLAGS})
  else()
    _velmora_use_pch(${exe} tests)
  endif()
  velmora_test_groups(${exe} ${T_GROUPS})
endfunction()

# velmora_support(<name> [DEPS <targets>...]): tests/support/<name>/ as the
# static library velmora-test-<name>.
function(velmora_support name)
  cmake_parse_arguments(S "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(velmora-test-${name} STATIC ${srcs})
  target_include_directories(velmora-test-${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(velmora-test-${name} PUBLIC ${S_DEPS} GTest::gtest)
  velmora_test_program(velmora-test-${name})
  _velmora_use_pch(velmora-test-${name} tests)
endfunction()
