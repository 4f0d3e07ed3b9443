# One shared library for the test programs of the client's upper layers.
#
# A test program of the meeting client or of the application above it links
# nearly every library of the project: statically, each such program carried
# its own copy of them (a few hundred megabytes with the sanitizers' data) and
# each copy was linked anew. In the test build these programs link the
# libraries once, as one shared library (qrv_testlibs), and keep in their own
# file only their tests, the test helpers and the packaged media engine, whose
# archive is not position independent: the shared library leaves the engine's
# symbols to the program, which takes them from that archive.
#
# Test programs of the lower layers stay as they were: they link little, and
# a program loading the whole shared library would start more slowly. Every
# fuzz corpus replay links the library (one process per build each).

define_property(TARGET PROPERTY QRV_WEBRTC_FROM_PROGRAM
  BRIEF_DOCS "Links without the packaged media engine, which the program provides")

# The targets a target links directly (its own links and its interface's),
# read from its properties once: the closures below are taken once every
# target is defined and before any program's links are changed, over the same
# targets again and again.
function(qrv_direct_links t out)
  get_property(known GLOBAL PROPERTY QRV_DIRECT_LINKS_${t} SET)
  if(known)
    get_property(deps GLOBAL PROPERTY QRV_DIRECT_LINKS_${t})
    set(${out} "${deps}" PARENT_SCOPE)
    return()
  endif()
  get_target_property(type ${t} TYPE)
  set(links "")
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(direct ${t} LINK_LIBRARIES)
    if(direct)
      list(APPEND links ${direct})
    endif()
  endif()
  get_target_property(iface ${t} INTERFACE_LINK_LIBRARIES)
  if(iface)
    list(APPEND links ${iface})
  endif()
  set(deps "")
  foreach(d IN LISTS links)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" d "${d}")
    if(TARGET ${d})
      list(APPEND deps ${d})
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY QRV_DIRECT_LINKS_${t} "${deps}")
  set(${out} "${deps}" PARENT_SCOPE)
endfunction()

# The targets a target links, directly or through others, in the order met
# (breadth first). A target met again is marked by a variable of this call,
# not looked up in the list.
function(qrv_link_closure target out)
  set(seen "")
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue t)
    if(NOT TARGET ${t})
      continue()
    endif()
    get_target_property(aliased ${t} ALIASED_TARGET)
    if(aliased)
      set(t ${aliased})
    endif()
    if(DEFINED qrv_seen_${t})
      continue()
    endif()
    set(qrv_seen_${t} ON)
    list(APPEND seen ${t})
    qrv_direct_links(${t} deps)
    foreach(d IN LISTS deps)
      if(NOT DEFINED qrv_seen_${d})
        list(APPEND queue ${d})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Called once every target is defined. anchor: a library whose test programs
# (and those of every layer above it) link the shared library.
function(qrv_test_library anchor)
  get_property(programs GLOBAL PROPERTY QRV_TEST_PROGRAMS)
  set(users "")
  set(libs "")
  set(fuzzers "")
  foreach(program IN LISTS programs)
    qrv_link_closure(${program} closure)
    if(NOT anchor IN_LIST closure)
      # A corpus replay runs once per build in one process, so loading the
      # library costs it little, while a static copy of its readers' layers
      # with the sanitizers' data is tens of megabytes a program.
      if(NOT program MATCHES "^qrv_fuzz_")
        continue()
      endif()
      list(APPEND fuzzers ${program})
    endif()
    list(APPEND users ${program})
    foreach(t IN LISTS closure)
      get_target_property(type ${t} TYPE)
      get_target_property(imported ${t} IMPORTED)
      if(type STREQUAL "STATIC_LIBRARY" AND NOT imported)
        list(APPEND libs ${t})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES libs)

  # Test helpers stay in the programs: a library that links the test
  # framework, or links one that does, is a helper.
  set(shared "")
  foreach(lib IN LISTS libs)
    qrv_link_closure(${lib} closure)
    set(helper OFF)
    foreach(t IN LISTS closure)
      if(t MATCHES "^GTest::")
        set(helper ON)
      endif()
    endforeach()
    if(NOT helper)
      list(APPEND shared ${lib})
    endif()
  endforeach()
  if(NOT users OR NOT shared)
    return()
  endif()

  set(stub ${CMAKE_BINARY_DIR}/qrv_testlibs.cpp)
  file(CONFIGURE OUTPUT ${stub} CONTENT "// Every object of the libraries is linked in whole.\n")
  add_library(qrv_testlibs SHARED ${stub})
  set_target_properties(qrv_testlibs PROPERTIES QRV_WEBRTC_FROM_PROGRAM ON)
  set(whole "")
  foreach(lib IN LISTS shared)
    list(APPEND whole "$<TARGET_FILE:${lib}>")
  endforeach()
  # The archives in whole first; then as targets, for what they link in turn.
  target_link_libraries(qrv_testlibs PRIVATE
    -Wl,--whole-archive ${whole} -Wl,--no-whole-archive ${shared})
  add_dependencies(qrv_testlibs ${shared})

  # Loading the library (its relocations and the sanitizers' data) takes a
  # second or two of processor time, more than most suites: a program on it
  # runs up to eight suites in one process.
  foreach(program IN LISTS users)
    get_target_property(linked ${program} LINK_LIBRARIES)
    if(program IN_LIST fuzzers)
      # The library leaves the media engine's symbols to its programs.
      list(APPEND linked tg_owt::tg_owt)
    endif()
    set_target_properties(${program} PROPERTIES LINK_LIBRARIES "qrv_testlibs;${linked}")
    get_target_property(per_entry ${program} QRV_SUITES_PER_ENTRY)
    if(NOT per_entry)
      set_target_properties(${program} PROPERTIES QRV_SUITES_PER_ENTRY 8)
    endif()
  endforeach()
  list(LENGTH users n_users)
  list(LENGTH shared n_shared)
  message(STATUS "Test programs on the shared test library: ${n_users}, libraries in it: ${n_shared}")
endfunction()
