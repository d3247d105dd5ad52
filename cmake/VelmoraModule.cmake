# Helpers that keep every module's CMakeLists.txt to a few lines.
#
# velmora_module(<target> [ENGINE] [DEPS <targets>...])
#   A static library from every .c/.cpp below the calling folder, except its
#   tests/ folder and any subfolder with a CMakeLists.txt of its own. ENGINE
#   modules get the engine's deterministic float flags.
#
# velmora_tests(<module-target> [SUPPORT <names>...] [DEPS <targets>...])
#   One GoogleTest executable <module-target>Tests from the module's tests/*.cpp,
#   linked with the module, the named tests/support libraries and gtest_main.

set(VELMORA_ENGINE_FLAGS -ffp-contract=off -fno-fast-math)
# GCC accepts -fexcess-precision=standard for C++ only from version 13; on
# x86-64 (SSE2 arithmetic) there is no excess precision to remove anyway.
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-fexcess-precision=standard VELMORA_HAS_EXCESS_PRECISION_FLAG)
if(VELMORA_HAS_EXCESS_PRECISION_FLAG)
  list(APPEND VELMORA_ENGINE_FLAGS -fexcess-precision=standard)
endif()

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
  endif()
endfunction()

function(velmora_tests module)
  cmake_parse_arguments(T "ENGINE" "" "SUPPORT;DEPS" ${ARGN})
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
  if(T_ENGINE)
    target_compile_options(${exe} PRIVATE ${VELMORA_ENGINE_FLAGS})
  endif()
  # One variable only: gtest_discover_tests splits a property value at ";".
  gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# velmora_support(<name> [DEPS <targets>...]): tests/support/<name>/ as the
# static library velmora-test-<name>.
function(velmora_support name)
  cmake_parse_arguments(S "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(velmora-test-${name} STATIC ${srcs})
  target_include_directories(velmora-test-${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(velmora-test-${name} PUBLIC ${S_DEPS} GTest::gtest)
endfunction()
