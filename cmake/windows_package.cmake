# The zip that a Windows user downloads, build-windows/orvatrace-<version>-win32.zip:
# the stripped program, the README and the licence as text with CR LF line
# ends, in a folder of the zip's own name.
set(windows_package orvatrace-${PROJECT_VERSION}-win32)
set(windows_package_dir ${PROJECT_BINARY_DIR}/${windows_package})
set(windows_package_zip ${PROJECT_BINARY_DIR}/${windows_package}.zip)
add_custom_command(OUTPUT ${windows_package_zip}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${windows_package_dir} ${windows_package_zip}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${windows_package_dir}
  COMMAND ${CMAKE_STRIP} -o ${windows_package_dir}/orvatrace.exe $<TARGET_FILE:orvatrace>
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}/README.md
          -DTARGET=${windows_package_dir}/README.txt -P ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}/LICENSE
          -DTARGET=${windows_package_dir}/LICENSE.txt -P ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake
  COMMAND ${CMAKE_COMMAND} -E tar cf ${windows_package_zip} --format=zip --
          ${windows_package}/orvatrace.exe ${windows_package}/README.txt ${windows_package}/LICENSE.txt
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
  DEPENDS orvatrace ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
          ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake
  COMMENT "Packing ${windows_package}.zip"
  VERBATIM)
add_custom_target(package_windows DEPENDS ${windows_package_zip})
