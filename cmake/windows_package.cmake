# The zip that a Windows user downloads, build-windows/orvatrace-<version>-win32.zip,
# packed by windows_zip.py (which says what it holds). It is packed afresh
# each time it is asked for: its entries' time is that of the last commit.
# Python is named by its path: as a target, it would be run under Wine.
set(windows_package_zip ${PROJECT_BINARY_DIR}/orvatrace-${PROJECT_VERSION}-win32.zip)
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_custom_target(package_windows
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/windows_zip.py ${PROJECT_SOURCE_DIR}
            ${CMAKE_STRIP} $<TARGET_FILE:orvatrace> ${windows_package_zip}
    COMMENT "Packing ${windows_package_zip}"
    VERBATIM)
else()
  add_custom_target(package_windows
    COMMAND ${CMAKE_COMMAND} -E echo "Packing the zip needs Python 3."
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
endif()
add_dependencies(package_windows orvatrace)
