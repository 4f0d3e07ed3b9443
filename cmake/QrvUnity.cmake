# Batched compilation for the test build: the C++ sources of each target are
# compiled up to thirty-two at a time as one translation unit, so the headers and
# the template code they share are parsed, instantiated and instrumented once
# per batch instead of once per file. With the sanitizers on, this halves the
# CPU time of a cold build; sixteen sources to a batch instead of eight take
# another 15-30 % off the batches of the larger libraries, and thirty-two another
# 10-20 %.
#
# CMake's own unity build names the sources by absolute path, which gives every
# clone of the repository different translation units and so no ccache hits
# across clones. Here a batch file names its sources relative to the source
# root, found through -iquote, which ccache rewrites to a relative path like the
# rest of the command line: a batch compiles the same in every clone.
#
# A source is left out of the batches (and compiled alone, as before) when it is
# not C++, is generated, has compile settings of its own, belongs to more than
# one target, or is named in the target's QRV_UNITY_SKIP property: sources whose
# file-local names clash with another source of the same target, or whose
# classes have members of file-local types (GCC warns about those when the
# file is included).

option(QRV_UNITY "Compile the sources of each target in batches (test builds)" ${QRV_BUILD_TESTS})
set(QRV_UNITY_BATCH_SIZE 32 CACHE STRING "Sources per batch of the batched compilation")

function(qrv_unity_collect dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    qrv_unity_collect(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The absolute paths of a target's C++ sources that may join a batch, in order.
function(qrv_unity_candidates target out)
  get_target_property(sources ${target} SOURCES)
  get_target_property(srcdir ${target} SOURCE_DIR)
  get_target_property(skip ${target} QRV_UNITY_SKIP)
  set(result "")
  foreach(src IN LISTS sources)
    if(src MATCHES "^\\$<" OR NOT src MATCHES "\\.(cpp|cc|cxx)$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${srcdir} NORMALIZE OUTPUT_VARIABLE abs)
    cmake_path(IS_PREFIX CMAKE_SOURCE_DIR "${abs}" NORMALIZE inside)
    if(NOT inside OR NOT EXISTS "${abs}")
      continue()
    endif()
    get_filename_component(name "${abs}" NAME)
    if(skip AND name IN_LIST skip)
      continue()
    endif()
    set(own FALSE)
    foreach(prop GENERATED COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS INCLUDE_DIRECTORIES
                 OBJECT_DEPENDS SKIP_UNITY_BUILD_INCLUSION HEADER_FILE_ONLY)
      get_source_file_property(value "${abs}" TARGET_DIRECTORY ${target} ${prop})
      if(value)
        set(own TRUE)
      endif()
    endforeach()
    if(NOT own)
      list(APPEND result "${abs}")
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

function(qrv_unity_all)
  if(NOT QRV_UNITY)
    return()
  endif()
  qrv_unity_collect(${CMAKE_SOURCE_DIR} targets)

  # A source shared by several targets stays out of every batch: each target
  # compiles it as before.
  set(kinds STATIC_LIBRARY OBJECT_LIBRARY SHARED_LIBRARY MODULE_LIBRARY EXECUTABLE)
  set(eligible "")
  set(seen "")
  set(shared "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(imported ${target} IMPORTED)
    if(NOT type IN_LIST kinds OR imported)
      continue()
    endif()
    list(APPEND eligible ${target})
    qrv_unity_candidates(${target} candidates)
    set(cand_${target} ${candidates})
    foreach(src IN LISTS candidates)
      if(src IN_LIST seen)
        list(APPEND shared "${src}")
      else()
        list(APPEND seen "${src}")
      endif()
    endforeach()
  endforeach()

  set(unity_dir ${CMAKE_BINARY_DIR}/qrv_unity)
  foreach(target IN LISTS eligible)
    set(batchable "")
    foreach(src IN LISTS cand_${target})
      if(NOT src IN_LIST shared)
        list(APPEND batchable "${src}")
      endif()
    endforeach()
    list(LENGTH batchable count)
    if(count LESS 2)
      continue()
    endif()

    get_target_property(sources ${target} SOURCES)
    get_target_property(srcdir ${target} SOURCE_DIR)
    set(kept "")
    foreach(src IN LISTS sources)
      set(abs "${src}")
      if(NOT src MATCHES "^\\$<")
        cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${srcdir} NORMALIZE OUTPUT_VARIABLE abs)
      endif()
      if(NOT abs IN_LIST batchable)
        list(APPEND kept "${src}")
      endif()
    endforeach()

    # A target whose sources clash in larger batches names a smaller size.
    get_target_property(batch_size ${target} QRV_UNITY_BATCH_SIZE)
    if(NOT batch_size)
      set(batch_size ${QRV_UNITY_BATCH_SIZE})
    endif()
    set(batches "")
    set(index 0)
    set(content "")
    set(in_batch 0)
    foreach(src IN LISTS batchable)
      cmake_path(RELATIVE_PATH src BASE_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE rel)
      string(APPEND content "#include \"${rel}\"\n")
      math(EXPR in_batch "${in_batch} + 1")
      if(in_batch EQUAL batch_size)
        set(file ${unity_dir}/${target}_${index}.cpp)
        file(CONFIGURE OUTPUT ${file} CONTENT "${content}" @ONLY)
        list(APPEND batches ${file})
        math(EXPR index "${index} + 1")
        set(content "")
        set(in_batch 0)
      endif()
    endforeach()
    if(in_batch GREATER 0)
      set(file ${unity_dir}/${target}_${index}.cpp)
      file(CONFIGURE OUTPUT ${file} CONTENT "${content}" @ONLY)
      list(APPEND batches ${file})
    endif()

    set_property(TARGET ${target} PROPERTY SOURCES ${kept} ${batches})
    set_source_files_properties(${batches} TARGET_DIRECTORY ${target}
      PROPERTIES COMPILE_OPTIONS "-iquote${CMAKE_SOURCE_DIR}")
  endforeach()
endfunction()
