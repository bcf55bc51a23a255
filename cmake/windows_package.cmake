# The zip that a Windows user downloads, build-windows/orvatrace-<version>-win32.zip,
# packed by windows_zip.py (which says what it holds). It is packed afresh
# each time it is asked for: its entries' time is that of the last commit.
# Python is named by its path: as a target, it would be run under Wine.
# mandoc renders the manual page as the plain text of the zip's MANUAL.txt.
set(windows_package_zip ${PROJECT_BINARY_DIR}/orvatrace-${PROJECT_VERSION}-win32.zip)
find_package(Python3 COMPONENTS Interpreter)
find_program(MANDOC_EXECUTABLE mandoc DOC "mandoc, which renders the manual page for the Windows zip")
if(NOT MANDOC_EXECUTABLE)
  message(WARNING "mandoc was not found: the zip for Windows users (package_windows) holds the "
                  "manual page rendered by it. Install Debian's package mandoc "
                  "(apt-get install mandoc), or set MANDOC_EXECUTABLE to its path.")
endif()
# The time zone database that --time-zone reads, which Windows has none of:
# Debian's tzdata, carried in the zip and copied beside the program that the
# tests run.
set(ORVATRACE_ZONEINFO /usr/share/zoneinfo CACHE PATH
    "The time zone database (TZif files) that the Windows program carries")
if(Python3_Interpreter_FOUND)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/zoneinfo/Europe/Paris
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/windows_zip.py --zoneinfo
            ${ORVATRACE_ZONEINFO} ${PROJECT_BINARY_DIR}/zoneinfo
    DEPENDS ${PROJECT_SOURCE_DIR}/cmake/windows_zip.py
    COMMENT "Copying the time zone database beside the program"
    VERBATIM)
  add_custom_target(windows_zoneinfo ALL DEPENDS ${PROJECT_BINARY_DIR}/zoneinfo/Europe/Paris)
endif()
if(Python3_Interpreter_FOUND AND MANDOC_EXECUTABLE)
  add_custom_target(package_windows
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/windows_zip.py ${PROJECT_SOURCE_DIR}
            ${CMAKE_STRIP} ${MANDOC_EXECUTABLE} $<TARGET_FILE:orvatrace> ${ORVATRACE_ZONEINFO}
            ${windows_package_zip}
    COMMENT "Packing ${windows_package_zip}"
    VERBATIM)
elseif(NOT Python3_Interpreter_FOUND)
  add_custom_target(package_windows
    COMMAND ${CMAKE_COMMAND} -E echo "Packing the zip needs Python 3."
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
else()
  add_custom_target(package_windows
    COMMAND ${CMAKE_COMMAND} -E echo
            "Packing the zip needs mandoc, for its manual: install Debian's package mandoc."
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
endif()
add_dependencies(package_windows orvatrace)
