# The Win32 backend's own unit tests, as a Windows program under Wine.
add_executable(win32_test win32_pixels_test.cpp win32_pacing_test.cpp win32_d3d9_test.cpp)
target_link_libraries(win32_test PRIVATE platform_win32 GTest::gtest_main)
gtest_discover_tests(win32_test PROPERTIES TIMEOUT 60 DISCOVERY_TIMEOUT 60)

# Another program's SetWindowPos, which the end-to-end tests run beside a demo.
add_executable(resize_window wine/resize_window.cpp)

# The window through the platform operations; it needs a display, so the Wine end-to-end test
# runs it on its X server.
add_executable(win32_window_test win32_window_test.cpp)
target_link_libraries(win32_window_test PRIVATE platform_win32 GTest::gtest_main)
