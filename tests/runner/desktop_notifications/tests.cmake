# The notifier against a notification service of our own, on a private
# session bus (dbus-run-session): never the desktop's own bus.
set(MIRVO_NOTIFICATIONS_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})
add_executable(test_runner_desktop_notifications
  ${MIRVO_NOTIFICATIONS_TEST_DIR}/desktop_notifier_dbus.cpp
  ${MIRVO_NOTIFICATIONS_TEST_DIR}/fake_notification_server.h)
target_link_libraries(test_runner_desktop_notifications PRIVATE mirvo_runner mirvo_gui_test_support Qt6::DBus Qt6::Test)
mirvo_test_helper(test_runner_desktop_notifications)
target_compile_options(test_runner_desktop_notifications PRIVATE -Wno-dangling-else)
add_test(NAME runner_desktop_notifications_on_a_private_bus
  COMMAND sh ${MIRVO_NOTIFICATIONS_TEST_DIR}/run_with_session_bus.sh $<TARGET_FILE:test_runner_desktop_notifications>)
set_tests_properties(runner_desktop_notifications_on_a_private_bus PROPERTIES
  SKIP_RETURN_CODE 77 TIMEOUT 120 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
