# Script mode (cmake -P), run after a test program is linked: lists its tests
# and writes a CTest file that registers one CTest entry per test suite, so a
# program is started once for all the tests of a suite instead of once per
# test. GoogleTest still names every test it runs, and every failing one, in
# the entry's output.
#
# Entries are named <TEST_PREFIX>.<suite> (<TEST_PREFIX>.<suite>.<test> with
# EACH_TEST), the prefix being the program's short name, since two programs may
# have suites of the same name.
#
# Inputs (-D): TEST_EXECUTABLE, CTEST_FILE, TEST_PREFIX, TEST_LABEL, TEST_ENVIRONMENT (a
# list joined with ';' escaped as '\;'), TEST_TIMEOUT, TEST_PROCESSORS, TEST_ENTRY_PROCESSORS
# (<suite>=<n>,...: the entries of those suites, or of the tests so named,
# count as that many slots instead), EACH_TEST (ON: one entry
# per test, for programs whose tests must each have a process of their own),
# SUITES_PER_ENTRY (at most this many suites share an entry, for programs whose
# start costs more than most of their suites take; the entry is named
# <TEST_PREFIX>.<suite>+<suite>+..., and the suites are spread evenly over the
# fewest entries). WHOLE_SUITES (<suite>,...; with EACH_TEST): suites whose tests
# are chapters of one run of the program, registered as one entry
# <TEST_PREFIX>.<suite> like a suite of a program without EACH_TEST.
# REAL_TIME (<suite>,...; as the ENTRY_ items name entries): entries run under
# `nice -n -10`, which only root may ask for (nice says so and runs them at
# the usual priority otherwise).

cmake_minimum_required(VERSION 3.25)

# Listing allocates nothing worth a leak check, which would cost each
# sanitized program a scan of its memory at exit.
set(ENV{ASAN_OPTIONS} "detect_leaks=0")
execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE listing_errors
  RESULT_VARIABLE result
  TIMEOUT 60)
if(NOT result EQUAL 0)
  file(REMOVE "${CTEST_FILE}")
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${result}):\n${listing}\n${listing_errors}")
endif()

# CTest names are bracket arguments, so no character of a test name needs
# escaping in the written file.
set(entries "")
set(suite "")
string(REPLACE "," ";" whole_suites "${WHOLE_SUITES}")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # Type and value parameters are shown after a '#'.
  string(REGEX REPLACE " *#.*" "" line "${line}")
  if(line STREQUAL "")
    continue()
  endif()
  if(line MATCHES "^  ([^ ].*)$")
    if(EACH_TEST AND NOT whole)
      list(APPEND entries "${suite}${CMAKE_MATCH_1}")
    endif()
  elseif(line MATCHES "^([^ ].*)\\.$")
    set(suite "${CMAKE_MATCH_1}.")
    set(whole OFF)
    if(EACH_TEST AND "${CMAKE_MATCH_1}" IN_LIST whole_suites)
      set(whole ON)
    endif()
    if(NOT EACH_TEST OR whole)
      list(APPEND entries "${CMAKE_MATCH_1}")
    endif()
  endif()
endforeach()

# The value for the entry named `short` from `items` (<suite>=<value>,...; a
# suite's name, or with EACH_TEST a test's, names the entries it begins):
# the last item that names it holds, `default` when none does.
function(entry_value out default items value_pattern option value_name)
  set(value "${default}")
  string(REPLACE "," ";" items "${items}")
  foreach(item IN LISTS items)
    if(NOT item MATCHES "^([^=]+)=(${value_pattern})$")
      message(FATAL_ERROR "${option} item '${item}' is not <suite>=${value_name}")
    endif()
    string(FIND "${short}." "${CMAKE_MATCH_1}." at)
    if(at EQUAL 0)
      set(value "${CMAKE_MATCH_2}")
    endif()
  endforeach()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# Entries as "<name>|<filter>".
set(named "")
list(LENGTH entries n_entries)
if(NOT EACH_TEST AND SUITES_PER_ENTRY GREATER 1 AND n_entries GREATER 1)
  math(EXPR n_groups "(${n_entries} + ${SUITES_PER_ENTRY} - 1) / ${SUITES_PER_ENTRY}")
  set(index 0)
  foreach(group RANGE 1 ${n_groups})
    # Group g ends after suite floor(g * n / groups).
    math(EXPR end "${group} * ${n_entries} / ${n_groups}")
    set(names "")
    set(filters "")
    while(index LESS end)
      list(GET entries ${index} suite)
      list(APPEND names "${suite}")
      list(APPEND filters "${suite}.*")
      math(EXPR index "${index} + 1")
    endwhile()
    list(JOIN names "+" name)
    list(JOIN filters ":" filter)
    list(APPEND named "${name}|${filter}")
  endforeach()
else()
  foreach(entry IN LISTS entries)
    if(EACH_TEST AND NOT entry IN_LIST whole_suites)
      list(APPEND named "${entry}|${entry}")
    else()
      list(APPEND named "${entry}|${entry}.*")
    endif()
  endforeach()
endif()

set(content "# Written by QrvTestSuites.cmake from ${TEST_EXECUTABLE} --gtest_list_tests\n")
foreach(entry IN LISTS named)
  string(FIND "${entry}" "|" bar REVERSE)
  string(SUBSTRING "${entry}" 0 ${bar} short)
  math(EXPR bar "${bar} + 1")
  string(SUBSTRING "${entry}" ${bar} -1 filter)
  set(name "${TEST_PREFIX}.${short}")
  set(launcher "")
  if(REAL_TIME)
    string(REPLACE "," ";" real_time_items "${REAL_TIME}")
    foreach(item IN LISTS real_time_items)
      string(FIND "${short}." "${item}." at)
      if(at EQUAL 0)
        set(launcher "/usr/bin/nice -n -10 ")
      endif()
    endforeach()
  endif()
  string(APPEND content
    "add_test([==[${name}]==] ${launcher}[==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES LABELS [==[${TEST_LABEL}]==]")
  if(TEST_ENVIRONMENT)
    string(APPEND content " ENVIRONMENT [==[${TEST_ENVIRONMENT}]==]")
  endif()
  if(TEST_TIMEOUT)
    string(APPEND content " TIMEOUT ${TEST_TIMEOUT}")
  endif()
  entry_value(processors "${TEST_PROCESSORS}" "${TEST_ENTRY_PROCESSORS}" "[0-9]+" ENTRY_PROCESSORS "<count>")
  if(processors)
    string(APPEND content " PROCESSORS ${processors}")
  endif()
  entry_value(cost "${TEST_COST}" "${TEST_ENTRY_COSTS}" "[0-9.]+" ENTRY_COSTS "<seconds>")
  if(cost)
    string(APPEND content " COST ${cost}")
  endif()
  string(APPEND content ")\n")
endforeach()

# Rewritten only when it changed, so CTest's cost data stays with the entries.
set(old "")
if(EXISTS "${CTEST_FILE}")
  file(READ "${CTEST_FILE}" old)
endif()
if(NOT old STREQUAL content)
  file(WRITE "${CTEST_FILE}" "${content}")
endif()
