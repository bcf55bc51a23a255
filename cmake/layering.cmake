# Holds the layering of the libraries: the sources of each folder under src/
# may include the headers of the folders it names and no others. A source
# that includes another folder's header stops the configuration.
function(orvatrace_allow_includes folder)
  set(allowed ${folder} ${ARGN})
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
