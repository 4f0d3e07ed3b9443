# Fuzz targets. Each folder under fuzz/ defines one with qrv_fuzz_target().
#
# Two builds use the same target code:
# - the test build (GCC, sanitizers): the target is linked with the replay
#   driver and registered as a CTest test (label fuzz) that runs every file of
#   the target's corpus through it, so an input that once crashed stays a test;
# - the fuzz build (QRV_FUZZ=ON, clang with libFuzzer, `make fuzz`): the
#   target becomes a libFuzzer program in <build>/fuzz-bin/<name>, which
#   scripts/run-fuzz runs with the seed corpus and dictionary beside its code.

option(QRV_FUZZ "Build the fuzz targets as libFuzzer programs (clang only)" OFF)

# The replay driver (its main), compiled once and linked into every target
# of the test build.
if(NOT QRV_FUZZ)
  add_library(qrv_fuzz_replay OBJECT EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/fuzz/replay/Replay.cpp)
  qrv_warnings(qrv_fuzz_replay)
endif()

if(QRV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QRV_FUZZ needs clang (libFuzzer); configure with CMAKE_CXX_COMPILER=clang++-14")
  endif()
  # Every library is instrumented for coverage and the sanitizers; only the
  # fuzz programs link libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined
                      -fno-omit-frame-pointer -fno-sanitize-recover=undefined
                      -fsanitize-ignorelist=${CMAKE_SOURCE_DIR}/cmake/fuzz-ubsan-ignore.txt)
  add_link_options(-fsanitize=address,undefined)
  # Builds every fuzz program and nothing else of the tree.
  add_custom_target(qrv_fuzz_all)
endif()

# qrv_fuzz_target(<name> SOURCES <files...> LIBS <libs...>)
# Call it from fuzz/<name>/CMakeLists.txt; the seed corpus is the folder
# corpus/ beside it.
function(qrv_fuzz_target name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
  if(QRV_FUZZ)
    set(target qrv_fuzzer_${name})
    add_executable(${target} EXCLUDE_FROM_ALL ${F_SOURCES})
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${target} PROPERTIES
      OUTPUT_NAME ${name}
      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-bin)
    add_dependencies(qrv_fuzz_all ${target})
  else()
    set(target qrv_fuzz_${name})
    if(QRV_BUILD_TESTS)
      add_executable(${target} ${F_SOURCES})
      # A test program like the others: one of the upper layers links the
      # shared test library (QrvTestLibrary.cmake).
      set_property(GLOBAL APPEND PROPERTY QRV_TEST_PROGRAMS ${target})
    else()
      add_executable(${target} EXCLUDE_FROM_ALL ${F_SOURCES})
    endif()
    target_link_libraries(${target} PRIVATE qrv_fuzz_replay)
  endif()
  qrv_warnings(${target})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz)
  target_link_libraries(${target} PRIVATE ${F_LIBS} Threads::Threads)
  if(NOT QRV_FUZZ AND QRV_BUILD_TESTS)
    add_test(NAME fuzz.${name} COMMAND ${target} ${corpus})
    set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 120)
  endif()
endfunction()
