# Compiler flags shared by every target of the project, and the small helpers
# each folder's CMakeLists uses.

add_compile_options(-Wall -Wextra)
# GCC 12 reports -Wrestrict inside the standard library's string code when an
# optimized build inlines "text" + std::u16string: a false alarm of that
# compiler (the sizes it names are impossible), not of the calling code.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>)
endif()
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fno-fast-math>)

set(QUENDARIL_SANITIZE_FLAGS "")
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(QUENDARIL_SANITIZE_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer
      -fno-sanitize-recover=undefined)
elseif(CMAKE_BUILD_TYPE STREQUAL "Tsan")
  set(QUENDARIL_SANITIZE_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
  set(CMAKE_CXX_FLAGS_TSAN "-O1 -g" CACHE STRING "" FORCE)
  set(CMAKE_C_FLAGS_TSAN "-O1 -g" CACHE STRING "" FORCE)
endif()
if(QUENDARIL_SANITIZE_FLAGS)
  add_compile_options(${QUENDARIL_SANITIZE_FLAGS})
  add_link_options(${QUENDARIL_SANITIZE_FLAGS})
endif()
# The fuzz build (scripts/fuzz): clang with its fuzzer runtime; every
# library is instrumented for it, the fuzz programs link the fuzzer's main.
option(QUENDARIL_FUZZ "Build the libFuzzer programs of tests/fuzz (clang)" OFF)
if(QUENDARIL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QUENDARIL_FUZZ needs clang (CMAKE_CXX_COMPILER=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  # Keep the sanitized test build reasonably fast.
  add_compile_options(-O1 -g)
endif()

# quendaril_library(<name> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# One static library per folder; headers are included as "folder/file.h"
# from the repository root.
function(quendaril_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
endfunction()

# quendaril_inline_within_files(<library>)
# A static library's functions are not replaced at load time, although its
# code is position independent: the optimized build may then inline the
# small calls within a file (for the layers a step of a walk passes).
function(quendaril_inline_within_files name)
  target_compile_options(${name} PRIVATE $<$<CONFIG:Release>:-fno-semantic-interposition>)
endfunction()

# quendaril_test(<name> SOURCES ... LIBS ...)
# A GoogleTest executable; its cases are listed to ctest when the tests run,
# so `ctest -j` spreads them over the cores.
function(quendaril_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} quendaril_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1")
endfunction()
