# Holds the layering of the libraries: the sources of each folder under src/
# may include the headers of the folders it names and no others. A source
# that includes another folder's header stops the configuration.
function(orvatrace_allow_includes folder)
  set(allowed ${folder} ${ARGN})
  set_property(GLOBAL PROPERTY orvatrace_layer_${folder} ${allowed})
  string(JOIN ", " allowedText ${allowed})
  file(GLOB sources CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/src/${folder}/*.h ${PROJECT_SOURCE_DIR}/src/${folder}/*.cc)
  foreach(source ${sources})
    file(STRINGS ${source} includes REGEX "^#include \"[^\"]*\"")
    foreach(line ${includes})
      string(REGEX REPLACE "^#include \"([^\"/]*)/.*" "\\1" included "${line}")
      if(NOT included IN_LIST allowed)
        message(FATAL_ERROR "${source}: ${line}: src/${folder}/ may include only ${allowedText}")
      endif()
    endforeach()
  endforeach()
endfunction()

# The libraries that `source` includes headers of, in the order of its
# includes, into `out`; the tests' own headers ("name.h", "../name.h") into
# `out_local`, by file name.
function(orvatrace_included_libraries source out out_local)
  set(libraries)
  set(local)
  file(STRINGS ${source} includes REGEX "^#include \"[^\"]*\"")
  foreach(line ${includes})
    if(line MATCHES "^#include \"(\\.\\./)?([^\"/]*)\"")
      list(APPEND local ${CMAKE_MATCH_2})
    elseif(line MATCHES "^#include \"([^\"/]*)/")
      list(APPEND libraries ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(${out} ${libraries} PARENT_SCOPE)
  set(${out_local} ${local} PARENT_SCOPE)
endfunction()

# Holds the tests in `folder` (under the source tree) to the same layering.
# Each test and each of the tests' own headers belongs to the library of its
# first library include (the library it tests), or, given `library`, every
# file of the folder to that one; it may include the headers of the folders
# that library may, and the tests' own headers of those libraries.
function(orvatrace_allow_test_includes folder)
  set(folderLibrary ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.h
    ${PROJECT_SOURCE_DIR}/${folder}/*.cc)
  # The library of each of the tests' own headers, those with none left out.
  file(GLOB headers ${PROJECT_SOURCE_DIR}/tests/*.h)
  foreach(header ${headers})
    orvatrace_included_libraries(${header} libraries local)
    if(libraries)
      list(GET libraries 0 library)
      get_filename_component(name ${header} NAME)
      set(headerLibrary_${name} ${library})
    endif()
  endforeach()
  foreach(source ${sources})
    orvatrace_included_libraries(${source} libraries local)
    if(folderLibrary)
      set(library ${folderLibrary})
    elseif(libraries)
      list(GET libraries 0 library)
    else()
      set(library)
    endif()
    foreach(name ${local})
      if(DEFINED headerLibrary_${name})
        list(APPEND libraries ${headerLibrary_${name}})
      endif()
    endforeach()
    if(NOT libraries)
      continue()
    endif()
    get_property(allowed GLOBAL PROPERTY orvatrace_layer_${library})
    if(NOT allowed)
      message(FATAL_ERROR "${source}: tests a library that has no layering rule: ${library}")
    endif()
    string(JOIN ", " allowedText ${allowed})
    foreach(included ${libraries})
      if(NOT included IN_LIST allowed)
        message(FATAL_ERROR "${source}: includes headers of ${included}; a test of ${library} "
                            "may include only ${allowedText}")
      endif()
    endforeach()
  endforeach()
endfunction()
