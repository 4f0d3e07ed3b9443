# Build settings shared by every target of the project.

find_program(QRV_CCACHE ccache)
if(QRV_CCACHE)
  # A clone in another folder is served from the same cache: paths below the
  # source root are hashed relative to it and the working folder is left out
  # of the hash (the debug paths are mapped below, so objects do not differ).
  # The depend mode takes the headers from the compiler's dependency file
  # instead of running the preprocessor once more for each object it misses.
  set(QRV_CCACHE_LAUNCHER ${CMAKE_COMMAND} -E env
      CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=true CCACHE_DEPEND=true ${QRV_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${QRV_CCACHE_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${QRV_CCACHE_LAUNCHER})
endif()

# assert() stays on in every build type: no build type defines NDEBUG.
set(CMAKE_C_FLAGS_RELEASE "-O2")
set(CMAKE_CXX_FLAGS_RELEASE "-O2")
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O2 -g")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -g")
set(CMAKE_C_FLAGS_MINSIZEREL "-Os")
set(CMAKE_CXX_FLAGS_MINSIZEREL "-Os")

# Source locations in log lines are relative to the repository.
add_compile_options(-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=
                    -fdebug-prefix-map=${CMAKE_SOURCE_DIR}/=)

if(QRV_SANITIZE)
  # The dynamic-type check ("vptr") is left out: a call through a freed
  # object is ASan's use after free, and the check made the test build's
  # compiles markedly slower. The fuzz build keeps it.
  set(QRV_UBSAN_LEFT_OUT -fno-sanitize=vptr)
  add_compile_options(-fsanitize=address,undefined ${QRV_UBSAN_LEFT_OUT} -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined ${QRV_UBSAN_LEFT_OUT})
  # One set of UBSan options with one suppression file (see ubsan.supp):
  # every test and the programs it starts get them from the environment, and
  # the program with real windows carries them as its built-in default, so
  # it behaves the same when started by hand.
  set(QRV_UBSAN_OPTIONS "print_stacktrace=1:suppressions=${CMAKE_CURRENT_LIST_DIR}/ubsan.supp")
  set(QRV_TEST_ENVIRONMENT "UBSAN_OPTIONS=${QRV_UBSAN_OPTIONS}")
  # One leak suppression file in the same way (see lsan.supp): the window
  # tests give it to the programs they start, and the program carries it as
  # its built-in default.
  set(QRV_LSAN_SUPPRESSIONS "${CMAKE_CURRENT_LIST_DIR}/lsan.supp")
  # The sanitizers' reports name each frame's function, file and line, which
  # line tables and function names carry; the full debug information (types
  # and variables) would only make every compile of the sanitized build
  # slower and every object larger.
  set(CMAKE_C_FLAGS_DEBUG "-g1")
  set(CMAKE_CXX_FLAGS_DEBUG "-g1")
  # An instrumented batch allocates a few gigabytes while GCC compiles it;
  # collecting its garbage from the first hundred megabytes on costs a tenth of
  # each compile. Collecting from 2 GB on keeps two compiles at once (the
  # smallest machine the build runs on) well inside its memory.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(--param=ggc-min-expand=400 --param=ggc-min-heapsize=2097152)
  endif()
endif()
# No test reaches the machine's sound server, so that every test gives the
# same answer on every machine: one that needs a sound server starts its own
# (PulseDaemon points PULSE_SERVER at it), the others find none, as on a
# machine without one. No client configuration of the user's applies either.
list(APPEND QRV_TEST_ENVIRONMENT "PULSE_SERVER=unix:/nonexistent/qrv-tests-have-no-sound-server"
     "PULSE_CLIENTCONFIG=/dev/null")
# Tests run side by side: each data-protocol session listens for its peers on
# a port the system chooses rather than all racing for the same fixed range.
list(APPEND QRV_TEST_ENVIRONMENT "ZV_DP_P2PPORT=0")

find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
include(GoogleTest)

# Warnings for our own targets only (not for third-party code).
function(qrv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# The test build links more than a hundred large programs: lld links them
# several times faster than the default linker.
find_program(QRV_LLD ld.lld)
if(QRV_BUILD_TESTS AND QRV_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# What a sanitized program costs on disk and at each start. The sanitizers'
# static data is several times the size of the code and full of pointers: a
# position-dependent program carries it ready to use, where a position-
# independent one carries a relocation for every pointer and rewrites every
# page of it before main (a quarter of the file and of the start-up time).
# The programs' debug information is compressed (the sanitizers' symbolizer
# reads it so); archives only name their objects; and only the shared
# libraries a program uses are loaded.
#
# Not compressed for a program that sets QRV_PLAIN_DEBUG_INFO: one that runs
# with leak suppressions for GTK, WebKit and their libraries. At its exit the
# leak checker matches each kept block's stack against them, reading a frame
# of ours from the debug information, so every such exit inflated the whole
# of it first (half a CPU second at each exit of the program in the window
# tests; its plain copy is some 50 MB larger). The test programs' own debug
# information is small enough that inflating it costs nothing measurable.
if(QRV_BUILD_TESTS AND QRV_SANITIZE)
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>
                   $<$<NOT:$<BOOL:$<TARGET_PROPERTY:QRV_PLAIN_DEBUG_INFO>>>:-Wl,--compress-debug-sections=zlib>
                   -Wl,--as-needed)
  foreach(lang C CXX)
    set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
    set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
  endforeach()
endif()

# Outside the test build, the programs' relative relocations (one for every
# pointer in their data, ~25,000 in the program) are packed into a bitmap
# (DT_RELR, glibc 2.36) instead of a 24-byte record each, all read at start.
# Not for a program whose code is laid out by lld (below): this lld does not
# know the option, and only a program that names glibc's DT_RELR version
# (which it cannot add) may carry the bitmap.
if(NOT QRV_BUILD_TESTS)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" QRV_HAVE_PACK_RELATIVE_RELOCS)
  if(QRV_HAVE_PACK_RELATIVE_RELOCS)
    add_link_options($<$<AND:$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>,$<NOT:$<BOOL:$<TARGET_PROPERTY:QRV_CODE_ORDER>>>>:-Wl,-z,pack-relative-relocs>)
  endif()
endif()

# The code a start runs lies spread over the whole program, a few functions
# in each page, and the kernel maps the pages around each one it reads in:
# a start kept about 6 MB of the program's 11.5 MB of code resident to run
# 1.3 MB of it. Outside the test and fuzz builds every function gets a
# section of its own (GCC), so that lld can put the functions of a list
# first, together (qrv_code_order); the list is recorded from a start of the
# program with tools/startup_order.py.
if(NOT QRV_BUILD_TESTS AND NOT QRV_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND QRV_LLD)
  add_compile_options(-ffunction-sections)
  set(QRV_HAVE_CODE_ORDER ON)
endif()

# Links `target` with lld, the functions named in `list` (one symbol a line,
# "#" comments) first in that order; names the program no longer has are
# passed over. Nothing in builds without function sections.
function(qrv_code_order target list)
  if(NOT QRV_HAVE_CODE_ORDER)
    return()
  endif()
  target_link_options(${target} PRIVATE -fuse-ld=lld -Wl,--symbol-ordering-file=${list}
                      -Wl,--no-warn-symbol-ordering)
  set_target_properties(${target} PROPERTIES QRV_CODE_ORDER ON LINK_DEPENDS ${list})
endfunction()

# No program exports its symbols: nothing here looks them up (crash reports
# carry raw addresses and the maps), and the program's table of exported
# names is megabytes read at every start and kept resident. Library packages
# that ask every program to export its symbols (GModule's flags come with
# WebKitGTK) are overruled through this function.
function(qrv_no_export_dynamic target)
  get_target_property(options ${target} INTERFACE_LINK_OPTIONS)
  if(options)
    list(REMOVE_ITEM options -Wl,--export-dynamic)
    set_target_properties(${target} PROPERTIES INTERFACE_LINK_OPTIONS "${options}")
  endif()
endfunction()

set(QRV_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/QrvTestSuites.cmake)
define_property(TARGET PROPERTY QRV_SUITES_PER_ENTRY
  BRIEF_DOCS "At most this many test suites of the program share a CTest entry")

# qrv_add_test(<name> LABEL <label> [EACH_TEST [WHOLE_SUITES <suite>...]] [TIMEOUT <s>] [PROCESSORS <n>] [ENTRY_PROCESSORS <suite>=<n>...] [COST <s>] [ENTRY_COSTS <suite>=<s>...] [REAL_TIME <suite>...] SOURCES <files...> LIBS <libs...>)
# One GoogleTest executable registered with CTest under a label, one CTest entry
# per test suite (named <short name>.<suite>, the short name being <name>
# without "qrv_" and "_tests"); EACH_TEST registers one entry per test instead,
# for programs whose tests each need a process of their own, but for the
# WHOLE_SUITES, whose tests are chapters of one run and share one entry. PROCESSORS: each
# entry counts as that many of CTest's parallel slots (tests that run several
# programs at once, so that a busy machine does not starve them);
# ENTRY_PROCESSORS gives the suites (or, with EACH_TEST, the tests: a suite's
# name and a test's, joined by a dot) that mostly wait a count of their own
# (the last item that names an entry holds). A program whose
# QRV_SUITES_PER_ENTRY property is above 1 (set for those whose start is slow)
# shares an entry among that many suites at most. COST: about how many seconds
# an entry takes; CTest starts the costliest first, but knows nothing of a
# fresh build until its first run has recorded the times, and would start the
# long window tests, registered last, at the very end. ENTRY_COSTS gives the
# suites that take much longer than the rest of their program their own.
# REAL_TIME names the entries (as ENTRY_PROCESSORS does) that play and record
# sound as it happens and judge what was heard: they run, with every process
# they start (the sound server, the programs, the local service's mix), at a
# higher scheduling priority than the rest (nice -10), as a desktop gives its
# sound programs one, so that a machine busy with other tests does not starve
# them. Raising a priority needs root; elsewhere they run as the rest. Without
# QRV_BUILD_TESTS the target still exists (so test folders may set its
# properties) but is neither built by default nor registered.
function(qrv_add_test name)
  cmake_parse_arguments(T "EACH_TEST" "LABEL;TIMEOUT;PROCESSORS;COST" "ENTRY_COSTS;ENTRY_PROCESSORS;WHOLE_SUITES;REAL_TIME;SOURCES;LIBS" ${ARGN})
  if(NOT QRV_BUILD_TESTS)
    add_executable(${name} EXCLUDE_FROM_ALL ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  qrv_warnings(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY QRV_TEST_PROGRAMS ${name})

  string(REGEX REPLACE "^qrv_" "" prefix ${name})
  string(REGEX REPLACE "_tests$" "" prefix ${prefix})
  set(each OFF)
  if(T_EACH_TEST)
    set(each ON)
  endif()
  set(ctest_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
  list(JOIN T_ENTRY_COSTS "," entry_costs)
  list(JOIN T_ENTRY_PROCESSORS "," entry_processors)
  list(JOIN T_WHOLE_SUITES "," whole_suites)
  list(JOIN T_REAL_TIME "," real_time)
  add_custom_command(TARGET ${name} POST_BUILD
    BYPRODUCTS ${ctest_file}
    COMMAND ${CMAKE_COMMAND} -E env ${QRV_TEST_ENVIRONMENT}
            ${CMAKE_COMMAND}
            -DTEST_EXECUTABLE=$<TARGET_FILE:${name}>
            -DCTEST_FILE=${ctest_file}
            -DTEST_PREFIX=${prefix}
            -DTEST_LABEL=${T_LABEL}
            "-DTEST_ENVIRONMENT=${QRV_TEST_ENVIRONMENT}"
            -DTEST_TIMEOUT=${T_TIMEOUT}
            -DTEST_PROCESSORS=${T_PROCESSORS}
            -DTEST_COST=${T_COST}
            -DTEST_ENTRY_COSTS=${entry_costs}
            -DTEST_ENTRY_PROCESSORS=${entry_processors}
            -DEACH_TEST=${each}
            -DWHOLE_SUITES=${whole_suites}
            -DREAL_TIME=${real_time}
            -DSUITES_PER_ENTRY=$<TARGET_PROPERTY:${name},QRV_SUITES_PER_ENTRY>
            -P ${QRV_TEST_SUITES_SCRIPT}
    VERBATIM)
  # CTest reads the written file; until the program is built it reports a
  # stand-in entry that fails, as GoogleTest's discovery does.
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  file(WRITE ${include_file}
    "if(EXISTS [==[${ctest_file}]==])\n"
    "  include([==[${ctest_file}]==])\n"
    "else()\n"
    "  add_test([==[${prefix}.NOT_BUILT]==] [==[${prefix}.NOT_BUILT]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# qrv_library_soname(<var> <name> [<hint folder>...]): the soname of the
# shared library lib<name>.so, for code that loads the library when it is
# first needed instead of linking it.
function(qrv_library_soname var name)
  find_library(QRV_LIBRARY_${name} NAMES ${name} HINTS ${ARGN} REQUIRED)
  find_program(QRV_OBJDUMP objdump REQUIRED)
  execute_process(COMMAND ${QRV_OBJDUMP} -p ${QRV_LIBRARY_${name}} OUTPUT_VARIABLE headers)
  string(REGEX MATCH "SONAME +([^ \n]+)" line "${headers}")
  if(NOT CMAKE_MATCH_1)
    message(FATAL_ERROR "No soname in ${QRV_LIBRARY_${name}}")
  endif()
  set(${var} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()
