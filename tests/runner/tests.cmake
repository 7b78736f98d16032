# The host window tests start the real application module of this build.
add_dependencies(test_runner app mirvo_resources)

# A stand-in application module that drives the desktop-window channel as the
# application does and records what the host pushes on it.
add_library(runner_fixture_window_probe SHARED ${CMAKE_CURRENT_LIST_DIR}/fixtures/window_probe_module.cpp)
set_target_properties(runner_fixture_window_probe PROPERTIES
  PREFIX "" OUTPUT_NAME window_probe_module SUFFIX ".so"
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/runner/fixtures
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_link_options(runner_fixture_window_probe PRIVATE -Wl,--exclude-libs,ALL)
target_link_libraries(runner_fixture_window_probe PRIVATE mirvo_engine mirvo_protocol)
mirvo_test_helper(runner_fixture_window_probe)
add_dependencies(test_runner runner_fixture_window_probe)
target_compile_definitions(test_runner PRIVATE
  MIRVO_WINDOW_PROBE_MODULE="$<TARGET_FILE:runner_fixture_window_probe>")

# The maintenance switch as the installer runs it: the real program's exit code.
add_test(NAME runner_clear_reminders_without_activator_exits_1
  COMMAND sh -c "\"$0\" --clear-windows-reminders; test $? -eq 1" $<TARGET_FILE:new_mirvo_calendar>)
set_tests_properties(runner_clear_reminders_without_activator_exits_1 PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

# The desktop icon watcher's tests on their own, for a build with
# ThreadSanitizer (scripts/run-thread-sanitizer.sh): its worker thread, its
# lock and its clock. test_runner runs the same tests in every build.
add_executable(test_runner_icon_watcher EXCLUDE_FROM_ALL
  ${CMAKE_SOURCE_DIR}/runner/mirvo_desktop_icons.cpp
  ${CMAKE_SOURCE_DIR}/runner/system/desktop_icon_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mirvo_desktop_icons_test.cpp)
target_include_directories(test_runner_icon_watcher PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(test_runner_icon_watcher PRIVATE Qt6::Core GTest::gtest_main)
mirvo_target_defaults(test_runner_icon_watcher)
