# The Windows download: zirkulon-<version>-win64.zip with the three programs and a short
# read-me, made by `cpack --preset windows` from the windows build.
configure_file(${CMAKE_CURRENT_LIST_DIR}/windows-readme.txt.in
               ${CMAKE_CURRENT_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt DESTINATION .)
# The licence (MIT asks for its notice with every copy) and the notices of what is linked in,
# with Windows' line ends.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence_text)
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt CONTENT "${licence_text}"
     @ONLY NEWLINE_STYLE CRLF)
file(READ ${CMAKE_CURRENT_LIST_DIR}/windows-third-party.txt notices_text)
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt CONTENT "${notices_text}"
     @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt
              ${CMAKE_CURRENT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt DESTINATION .)

set(CPACK_GENERATOR ZIP)
# The programs in the zip without their debugging sections (the build's own keep them).
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_NAME zirkulon)
set(CPACK_PACKAGE_FILE_NAME zirkulon-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
