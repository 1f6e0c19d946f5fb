# Helpers shared by every folder's CMakeLists.txt.
#
#   zarvo_library(NAME [DEPS lib...])
#       A static library of every *.c/*.cpp in the current folder (not its
#       subfolders); an interface library when the folder holds only headers. Includes are written from the repository root:
#       #include "engine/platform/log.h".
#   zarvo_executable(NAME [DEPS lib...])
#       A program of every *.c/*.cpp in the current folder.
#   zarvo_test(NAME [TIMEOUT s] [COST n] [DEPS lib...])
#       One GoogleTest program of every *.cpp in the current folder, each
#       of its test suites registered with CTest as a test. Its main (cmake/test_main.cpp) sets a
#       headless SDL/EGL and ZARVO_SOURCE_DIR / ZARVO_BINARY_DIR (also
#       compile definitions) unless the environment already has them.
#   zarvo_test_helpers(NAME file...)
#       Adds another test folder's helper files to test program NAME. Each
#       file is compiled once (an object library with the tests' flags) for
#       every program that takes it, not once per program: a helper may use
#       only the tests' common definitions, none of one program's own.
#   zarvo_benchmark(NAME [DEPS lib...])
#       One Google Benchmark program of every *.cpp in the current folder.

function(_zarvo_sources out)
  file(GLOB _srcs CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  set(${out} ${_srcs} PARENT_SCOPE)
endfunction()

option(ZARVO_TEST_UNITY "Compile each test program's files eight to a compile" ON)
option(ZARVO_LIBRARY_UNITY "Compile each library's files eight to a compile" ON)
include("${CMAKE_CURRENT_LIST_DIR}/unity_alone.cmake")

# Compiles the target's files eight to a compile, but for those listed in
# cmake/unity_alone.cmake, whose own names clash with a neighbour's.
function(_zarvo_unity name srcs)
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  foreach(_src IN LISTS srcs)
    file(RELATIVE_PATH _rel "${PROJECT_SOURCE_DIR}" "${_src}")
    if(_rel IN_LIST ZARVO_UNITY_ALONE)
      set_source_files_properties("${_src}" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # Types in anonymous namespaces, which GCC flags once a file is included
    # into another.
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

function(zarvo_library name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  _zarvo_sources(_srcs)
  if(_srcs)
    add_library(${name} STATIC ${_srcs})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${name} PUBLIC ${A_DEPS})
    if(ZARVO_LIBRARY_UNITY)
      # A sanitised library file spends much of its compile on the headers
      # its folder's files share.
      _zarvo_unity(${name} "${_srcs}")
    endif()
  else()
    # A folder of headers only.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${name} INTERFACE ${A_DEPS})
  endif()
endfunction()

function(zarvo_executable name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  _zarvo_sources(_srcs)
  add_executable(${name} ${_srcs})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${name} PRIVATE ${A_DEPS})
endfunction()

# The tests' files spent about half their compile time parsing headers, much
# of it GoogleTest's: one precompiled header of it, built once, serves every
# test file. A larger one (gmock, more of the standard library) saved less:
# loading it costs every file, most of which use little of it. GCC takes it only
# with the flags it was built with, so every test object (programs, helpers,
# the main) is compiled alike, position-independent as a program is (-fPIE; a
# library's -fPIC would not match).
option(ZARVO_TEST_PCH "Compile the tests with a shared precompiled header" ON)
set(_zarvo_test_pch_headers <gtest/gtest.h> <string> <vector>)

function(_zarvo_test_options name)
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(${name} PRIVATE -fPIE)
  if(ZARVO_TEST_PCH)
    if(name STREQUAL "zarvo_test_main")
      target_precompile_headers(${name} PRIVATE ${_zarvo_test_pch_headers})
    else()
      target_precompile_headers(${name} REUSE_FROM zarvo_test_main)
    endif()
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12 warns inside libstdc++'s <regex> at -O1 under the sanitizers.
    target_compile_options(${name} PRIVATE -Wno-maybe-uninitialized)
  endif()
  # The tests' own files are compiled unoptimised in Debug builds: GoogleTest's
  # macros made each take twice as long at -O1 under the sanitizers, and half
  # the sanitised build was the tests' files. The code under test keeps its
  # flags, and the sanitizers check the tests' code all the same.
  target_compile_options(${name} PRIVATE $<$<CONFIG:Debug>:-O0>)
endfunction()

function(zarvo_test name)
  if(NOT ZARVO_TESTS)
    return()
  endif()
  # COST: a higher one starts sooner, so long tests do not finish last.
  cmake_parse_arguments(A "" "TIMEOUT;COST" "DEPS" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  if(NOT A_COST)
    set(A_COST 0)
  endif()
  if(NOT TARGET zarvo_test_main)
    add_library(zarvo_test_main STATIC "${PROJECT_SOURCE_DIR}/cmake/test_main.cpp")
    target_compile_definitions(zarvo_test_main PUBLIC
      ZARVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ZARVO_BINARY_DIR="${PROJECT_BINARY_DIR}")
    target_include_directories(zarvo_test_main PRIVATE "${PROJECT_SOURCE_DIR}")
    target_link_libraries(zarvo_test_main PUBLIC GTest::gtest GTest::gmock)
    _zarvo_test_options(zarvo_test_main)
  endif()
  _zarvo_sources(_srcs)
  add_executable(${name} ${_srcs})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${name} PRIVATE ${A_DEPS} zarvo_test_main)
  _zarvo_test_options(${name})
  if(ZARVO_TEST_UNITY)
    # A sanitised test file spends most of its compile on what every test
    # file shares: GoogleTest's templates and the headers under test. Eight
    # files a compile pay for that once (a third of the CPU in a trial).
    _zarvo_unity(${name} "${_srcs}")
  endif()
  # One CTest test per GoogleTest suite, listed when CTest runs: a sanitised
  # test program takes most of a second to start, which, paid for every one
  # of some two thousand tests, was half of a run. TIMEOUT and COST are a
  # test's; a suite has them times its number of tests.
  set(_include "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites_include.cmake")
  file(GENERATE OUTPUT "${_include}" CONTENT
"set(ZARVO_SUITES_PROGRAM [==[$<TARGET_FILE:${name}>]==])
set(ZARVO_SUITES_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(ZARVO_SUITES_TIMEOUT ${A_TIMEOUT})
set(ZARVO_SUITES_COST ${A_COST})
set(ZARVO_SUITES_LIST [==[${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/gtestsuites.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_include}")
endfunction()

function(zarvo_test_helpers name)
  if(NOT TARGET ${name})
    return()
  endif()
  foreach(_src IN LISTS ARGN)
    get_filename_component(_src "${_src}" ABSOLUTE)
    file(RELATIVE_PATH _rel "${PROJECT_SOURCE_DIR}" "${_src}")
    string(MAKE_C_IDENTIFIER "zarvo_helper_${_rel}" _lib)
    if(NOT TARGET ${_lib})
      add_library(${_lib} OBJECT "${_src}")
      target_include_directories(${_lib} PRIVATE "${PROJECT_SOURCE_DIR}")
      target_link_libraries(${_lib} PRIVATE zarvo_test_main)
      _zarvo_test_options(${_lib})
    endif()
    target_link_libraries(${name} PRIVATE ${_lib})
  endforeach()
endfunction()

function(zarvo_benchmark name)
  if(NOT TARGET benchmark::benchmark)
    return()
  endif()
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  _zarvo_sources(_srcs)
  add_executable(${name} ${_srcs})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

#   zarvo_fuzz(NAME [DEPS lib...])
#       One fuzz target of every *.cpp in the current folder (each defines
#       LLVMFuzzerTestOneInput and fuzzSeeds). With ZARVO_FUZZ (a clang build
#       made by scripts/fuzz.sh) it links libFuzzer's main; otherwise a replay
#       main, and CTest replays its seeds and the kept inputs in
#       fuzz/corpus/<folder> under the sanitizers.
option(ZARVO_FUZZ "Link the fuzz targets with libFuzzer (clang only)" OFF)

# A replay runs each kept input once, so the targets' own files (and the seed
# helpers they take from the tests) are compiled unoptimised in Debug builds,
# as the tests' are: at -O1 under the sanitizers they cost the build twice the
# time. The code under test keeps its flags; a fuzzing build keeps them all.
function(_zarvo_fuzz_options name)
  if(NOT ZARVO_FUZZ)
    target_compile_options(${name} PRIVATE $<$<CONFIG:Debug>:-O0>)
  endif()
endfunction()

function(zarvo_fuzz name)
  if(NOT ZARVO_FUZZ AND NOT ZARVO_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  # The seed helpers and the replay main are the same in every target:
  # compiled once (object files, so libFuzzer's weak hooks still find them).
  if(NOT TARGET zarvo_fuzz_common)
    add_library(zarvo_fuzz_common OBJECT "${PROJECT_SOURCE_DIR}/fuzz/common/fuzzseeds.cpp")
    target_include_directories(zarvo_fuzz_common PRIVATE "${PROJECT_SOURCE_DIR}")
    target_compile_definitions(zarvo_fuzz_common PRIVATE ZARVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    _zarvo_fuzz_options(zarvo_fuzz_common)
    if(NOT ZARVO_FUZZ)
      add_library(zarvo_fuzz_replay OBJECT "${PROJECT_SOURCE_DIR}/fuzz/common/replay_main.cpp")
      target_include_directories(zarvo_fuzz_replay PRIVATE "${PROJECT_SOURCE_DIR}")
      _zarvo_fuzz_options(zarvo_fuzz_replay)
    endif()
  endif()
  _zarvo_sources(_srcs)
  add_executable(${name} ${_srcs})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${name} PRIVATE ${A_DEPS} zarvo_fuzz_common)
  _zarvo_fuzz_options(${name})
  get_filename_component(_folder "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
  if(ZARVO_FUZZ)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_link_libraries(${name} PRIVATE zarvo_fuzz_replay)
    add_test(NAME fuzz_replay_${_folder}
             COMMAND ${name} "${PROJECT_SOURCE_DIR}/fuzz/corpus/${_folder}")
    set_tests_properties(fuzz_replay_${_folder} PROPERTIES TIMEOUT 300
      ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:max_allocation_size_mb=512:allocator_may_return_null=0;UBSAN_OPTIONS=print_stacktrace=1;ZARVO_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  endif()
endfunction()

# The sanitizer test build (test.sh, CI) treats every warning as an error, so
# the tree stays free of them under GCC and clang.
option(ZARVO_WERROR "Treat compiler warnings as errors" ${ZARVO_SANITIZE})
if(ZARVO_WERROR)
  add_compile_options(-Werror)
endif()
