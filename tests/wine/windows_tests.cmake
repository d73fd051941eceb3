# The Win32 backend's own unit tests, as a Windows program under Wine.
add_executable(win32_test win32_pixels_test.cpp win32_pacing_test.cpp win32_path_test.cpp
                          win32_d3d9_test.cpp)
target_link_libraries(win32_test PRIVATE platform_win32 GTest::gtest_main)
gtest_discover_tests(win32_test PROPERTIES TIMEOUT 60 DISCOVERY_TIMEOUT 60)

# Another program's SetWindowPos (a resize or a move), which the end-to-end tests run beside
# a demo.
add_executable(resize_window wine/resize_window.cpp)
# The exit code Windows gives a demo, which the end-to-end tests ask for beside its Unix status.
add_executable(exit_code wine/exit_code.cpp)

# The window through the platform operations; it needs a display, so the Wine end-to-end test
# runs it on its X server.
add_executable(win32_window_test win32_window_test.cpp)
target_link_libraries(win32_window_test PRIVATE platform_win32 GTest::gtest_main)

# The zip as cpack makes it for users, unpacked and looked at.
add_test(NAME windows_zip_made
         COMMAND ${CMAKE_CPACK_COMMAND} --config ${PROJECT_BINARY_DIR}/CPackConfig.cmake
                 -B ${CMAKE_CURRENT_BINARY_DIR}/zip)
set_tests_properties(windows_zip_made PROPERTIES TIMEOUT 120 FIXTURES_SETUP windows_zip)
# Each program's icon as the build made it, in the order zip_check.cmake names the programs.
set(built_icons ${PROJECT_BINARY_DIR}/programs/zirkulon.ico
                ${PROJECT_BINARY_DIR}/programs/zirkulon-trail.ico
                ${PROJECT_BINARY_DIR}/tools/zirkulon-capture.ico)
string(REPLACE ";" "," built_icons "${built_icons}")
add_test(NAME windows_zip
         COMMAND ${CMAKE_COMMAND} -DZIP=${CMAKE_CURRENT_BINARY_DIR}/zip/zirkulon-${PROJECT_VERSION}-win64.zip
                 -DTOP=zirkulon-${PROJECT_VERSION}-win64 -DICONS=${built_icons}
                 -DLICENSE=${PROJECT_SOURCE_DIR}/LICENSE
                 -DWORK=${CMAKE_CURRENT_BINARY_DIR}/zip/unpacked -P ${CMAKE_CURRENT_LIST_DIR}/zip_check.cmake)
set_tests_properties(windows_zip PROPERTIES TIMEOUT 60 FIXTURES_REQUIRED windows_zip)
