# The Windows download: zirkulon-<version>-win64.zip with the three programs and a short
# read-me, made by `cpack --preset windows` from the windows build.
configure_file(${CMAKE_CURRENT_LIST_DIR}/windows-readme.txt.in
               ${CMAKE_CURRENT_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME zirkulon)
set(CPACK_PACKAGE_FILE_NAME zirkulon-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
