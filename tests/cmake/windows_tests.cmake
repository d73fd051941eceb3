# The Win32 backend's own unit tests, as a Windows program under Wine.
zirkulon_gtest_program(win32_test
  SOURCES unit/win32_pixels_test.cpp unit/win32_pacing_test.cpp unit/win32_path_test.cpp
          unit/win32_d3d9_test.cpp
  LINK platform_win32 TIMEOUT 60 DISCOVERY_TIMEOUT 60)

# The demos as the Wine tests run them where they set the controls only tests may (a device lost
# at a given present, the present path and rate reported): on the tests' build of the backend,
# beside the tests, never installed.
add_executable(zirkulon-testable ${PROJECT_SOURCE_DIR}/programs/zirkulon_main.cpp)
zirkulon_link_program(zirkulon-testable platform_win32_testable)
zirkulon_windows_program(zirkulon-testable "Zirkulon, built for its tests" ICON_OF zirkulon)
add_executable(zirkulon-trail-testable ${PROJECT_SOURCE_DIR}/programs/zirkulon_trail_main.cpp)
zirkulon_link_program(zirkulon-trail-testable platform_win32_testable)
zirkulon_windows_program(zirkulon-trail-testable "Zirkulon Trail, built for its tests"
                         ICON_OF zirkulon-trail)

# Another program's SetWindowPos (a resize or a move), which the end-to-end tests run beside
# a demo.
add_executable(resize_window e2e/wine/resize_window.cpp)
# The exit code Windows gives a demo, which the end-to-end tests ask for beside its Unix status.
add_executable(exit_code e2e/wine/exit_code.cpp)

# The words of a message box, which the end-to-end tests read as the user would.
add_executable(window_text e2e/wine/window_text.cpp)

# The window through the platform operations; it needs a display, so the Wine end-to-end test
# runs it on its X server.
add_executable(win32_window_test e2e/wine/win32_window_test.cpp)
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
                 -DWORK=${CMAKE_CURRENT_BINARY_DIR}/zip/unpacked
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/e2e/package/zip_check.cmake)
set_tests_properties(windows_zip PROPERTIES TIMEOUT 60 FIXTURES_REQUIRED windows_zip)
# The programs that ship read none of the controls only the tests set.
add_test(NAME windows_zip_without_test_controls
         COMMAND ${CMAKE_COMMAND} -DZIP=${CMAKE_CURRENT_BINARY_DIR}/zip/zirkulon-${PROJECT_VERSION}-win64.zip
                 -DWORK=${CMAKE_CURRENT_BINARY_DIR}/zip/controls
                 -DTESTABLE=$<TARGET_FILE:zirkulon-testable>,$<TARGET_FILE:zirkulon-trail-testable>
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/e2e/package/test_controls_check.cmake)
set_tests_properties(windows_zip_without_test_controls PROPERTIES TIMEOUT 60
                                                                  FIXTURES_REQUIRED windows_zip)
