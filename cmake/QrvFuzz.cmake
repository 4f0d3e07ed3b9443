# Fuzz targets. Each folder under fuzz/ defines one with qrv_fuzz_target().
#
# Two builds use the same target code:
# - the test build (GCC, sanitizers): every target is compiled into one replay
#   program, qrv_fuzz_replays, and registered as a CTest test (label fuzz,
#   fuzz.<name>) that runs every file of the target's corpus through it
#   (`qrv_fuzz_replays <name> <corpus>`), so an input that once crashed stays a
#   test;
# - the fuzz build (QRV_FUZZ=ON, clang with libFuzzer, `make fuzz`): the
#   target becomes a libFuzzer program in <build>/fuzz-bin/<name>, which
#   scripts/run-fuzz runs with the seed corpus and dictionary beside its code.

option(QRV_FUZZ "Build the fuzz targets as libFuzzer programs (clang only)" OFF)

# The replay driver (its main), compiled once and linked into every target
# of the test build.
if(NOT QRV_FUZZ)
  add_library(qrv_fuzz_replay OBJECT EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/fuzz/replay/Replay.cpp)
  qrv_warnings(qrv_fuzz_replay)
  target_link_libraries(qrv_fuzz_replay PRIVATE qrv_app_registry)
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
    qrv_warnings(${target})
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz)
    target_link_libraries(${target} PRIVATE ${F_LIBS} Threads::Threads)
  elseif(QRV_BUILD_TESTS)
    # Collected here, built by qrv_fuzz_replays() once every folder is read.
    set(sources "")
    foreach(src IN LISTS F_SOURCES)
      cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE abs)
      list(APPEND sources ${abs})
    endforeach()
    set_property(GLOBAL APPEND PROPERTY QRV_FUZZ_NAMES ${name})
    set_property(GLOBAL PROPERTY QRV_FUZZ_SOURCES_${name} ${sources})
    set_property(GLOBAL APPEND PROPERTY QRV_FUZZ_LIBS ${F_LIBS})
    set_property(GLOBAL PROPERTY QRV_FUZZ_CORPUS_${name} ${corpus})
  endif()
endfunction()

# The test build's one replay program of every target. A target's source
# defines the fuzzer's entry points (LLVMFuzzerTestOneInput and, optionally,
# LLVMFuzzerInitialize); here each source is compiled with those names made
# its own (qrv_fuzz_entry_<name>, qrv_fuzz_init_<name>), a batch of sources to
# a translation unit as in the rest of the test build (QrvUnity.cmake; each
# source keeps its helpers in a namespace of its own, fuzz_<name>), and a table
# maps the target names to their entry points. The batches name their sources
# relative to the source root, so they compile the same in every clone.
function(qrv_fuzz_replays)
  if(QRV_FUZZ OR NOT QRV_BUILD_TESTS)
    return()
  endif()
  get_property(names GLOBAL PROPERTY QRV_FUZZ_NAMES)
  get_property(libs GLOBAL PROPERTY QRV_FUZZ_LIBS)
  list(REMOVE_DUPLICATES libs)
  set(batch_size 1)
  if(QRV_UNITY)
    set(batch_size ${QRV_UNITY_BATCH_SIZE})
  endif()
  set(dir ${CMAKE_BINARY_DIR}/qrv_unity)
  set(generated "")
  set(batch "")
  set(count 0)
  set(index 0)
  set(declarations "")
  set(rows "")
  list(LENGTH names total)
  foreach(name IN LISTS names)
    get_property(sources GLOBAL PROPERTY QRV_FUZZ_SOURCES_${name})
    foreach(abs IN LISTS sources)
      cmake_path(RELATIVE_PATH abs BASE_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE rel)
      string(APPEND batch
        "#define LLVMFuzzerTestOneInput qrv_fuzz_entry_${name}\n"
        "#define LLVMFuzzerInitialize qrv_fuzz_init_${name}\n"
        "#include \"${rel}\"\n"
        "#undef LLVMFuzzerTestOneInput\n"
        "#undef LLVMFuzzerInitialize\n")
    endforeach()
    string(APPEND declarations
      "extern \"C\" int qrv_fuzz_entry_${name}(const uint8_t*, size_t);\n"
      "extern \"C\" __attribute__((weak)) int qrv_fuzz_init_${name}(int*, char***);\n")
    string(APPEND rows "    {\"${name}\", qrv_fuzz_entry_${name}, qrv_fuzz_init_${name}},\n")
    math(EXPR count "${count} + 1")
    math(EXPR left "${total} - ${count}")
    math(EXPR full "${count} % ${batch_size}")
    if(full EQUAL 0 OR left EQUAL 0)
      set(file ${dir}/qrv_fuzz_replays_${index}.cpp)
      file(CONFIGURE OUTPUT ${file} CONTENT "// Fuzz targets compiled together (cmake/QrvFuzz.cmake).\n${batch}" @ONLY)
      list(APPEND generated ${file})
      set(batch "")
      math(EXPR index "${index} + 1")
    endif()
  endforeach()
  set(table ${dir}/qrv_fuzz_replays_table.cpp)
  string(CONCAT content
    "// The fuzz targets of the replay program (cmake/QrvFuzz.cmake).\n"
    "#include <cstddef>\n#include <cstdint>\n\n#include \"fuzz/replay/Targets.h\"\n\n"
    "${declarations}\n"
    "const Fuzz::ReplayTarget Fuzz::kReplayTargets[] = {\n${rows}    {nullptr, nullptr, nullptr}};\n")
  file(CONFIGURE OUTPUT ${table} CONTENT "${content}" @ONLY)
  set_source_files_properties(${generated} ${table} PROPERTIES GENERATED ON SKIP_UNITY_BUILD_INCLUSION ON)
  add_executable(qrv_fuzz_replays ${CMAKE_SOURCE_DIR}/fuzz/replay/Replay.cpp ${table} ${generated})
  target_compile_definitions(qrv_fuzz_replays PRIVATE QRV_FUZZ_REPLAY_TABLE)
  target_compile_options(qrv_fuzz_replays PRIVATE -iquote${CMAKE_SOURCE_DIR})
  qrv_warnings(qrv_fuzz_replays)
  target_include_directories(qrv_fuzz_replays PRIVATE ${CMAKE_SOURCE_DIR}/fuzz)
  target_link_libraries(qrv_fuzz_replays PRIVATE ${libs} qrv_app_registry Threads::Threads)
  # A test program like the others: one of the upper layers links the shared
  # test library (QrvTestLibrary.cmake).
  set_property(GLOBAL APPEND PROPERTY QRV_TEST_PROGRAMS qrv_fuzz_replays)
  # The corpora replay in groups of targets, one process start a group (in
  # the sanitized build a start costs more than most corpora's replay); the
  # test's name lists its targets and its output names the failing one.
  set(group "")
  set(args "")
  set(count 0)
  foreach(name IN LISTS names)
    get_property(corpus GLOBAL PROPERTY QRV_FUZZ_CORPUS_${name})
    if(args)
      list(APPEND args --)
    endif()
    list(APPEND args ${name} ${corpus})
    list(APPEND group ${name})
    math(EXPR count "${count} + 1")
    list(LENGTH group size)
    if(size EQUAL 11 OR count EQUAL total)
      list(JOIN group "+" joined)
      add_test(NAME fuzz.${joined} COMMAND $<TARGET_FILE:qrv_fuzz_replays> ${args})
      set_tests_properties(fuzz.${joined} PROPERTIES LABELS fuzz TIMEOUT 300)
      set(group "")
      set(args "")
    endif()
  endforeach()
endfunction()
