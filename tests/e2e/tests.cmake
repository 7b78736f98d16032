# The whole program on a real X display, driven as a new user would drive it.
# Its tool reads (and for a restart or the timing, writes) the preferences file
# the program keeps, through the program's own repository.
set(_e2e_dir ${CMAKE_CURRENT_LIST_DIR})
add_executable(e2e_workspace ${_e2e_dir}/workspace_tool.cpp)
target_include_directories(e2e_workspace PRIVATE ${CMAKE_SOURCE_DIR}/bench)
target_link_libraries(e2e_workspace PRIVATE mirvo_ui nlohmann_json::nlohmann_json)
mirvo_test_helper(e2e_workspace)

add_test(NAME e2e_new_user
  COMMAND /usr/bin/python3 ${_e2e_dir}/run_e2e.py
    --source ${CMAKE_SOURCE_DIR} --build ${CMAKE_BINARY_DIR} --tool $<TARGET_FILE:e2e_workspace>)
# One X server and one program at a time, with the whole machine to itself; the
# script's own limit (below ctest's) lets it clean up before ctest would kill it.
set_tests_properties(e2e_new_user PROPERTIES LABELS e2e RUN_SERIAL TRUE TIMEOUT 960)

# Popovers beyond the window: the program with its popover surface switched on,
# on two monitors, its shape and where clicks go.
add_test(NAME e2e_popover_surface
  COMMAND /usr/bin/python3 ${_e2e_dir}/popover_surface_e2e.py
    --source ${CMAKE_SOURCE_DIR} --build ${CMAKE_BINARY_DIR} --tool $<TARGET_FILE:e2e_workspace>)
set_tests_properties(e2e_popover_surface PROPERTIES LABELS e2e RUN_SERIAL TRUE TIMEOUT 600)

# Pinned to the desktop: the program started pinned under openbox with a tray,
# its window states, the stack, "show desktop", and the tray icon's click.
add_test(NAME e2e_desktop_pinned
  COMMAND /usr/bin/python3 ${_e2e_dir}/desktop_pinned_e2e.py
    --source ${CMAKE_SOURCE_DIR} --build ${CMAKE_BINARY_DIR} --tool $<TARGET_FILE:e2e_workspace>)
set_tests_properties(e2e_desktop_pinned PROPERTIES LABELS e2e RUN_SERIAL TRUE TIMEOUT 600)

# A new user's first hour: the window, views, panes, a reminder through a
# notification service of our own on a private session bus, settings and a restart.
add_executable(e2e_fake_notifications ${_e2e_dir}/fake_notifications.cpp
  ${CMAKE_SOURCE_DIR}/tests/runner/desktop_notifications/fake_notification_server.h)
target_include_directories(e2e_fake_notifications PRIVATE ${CMAKE_SOURCE_DIR}/tests/runner)
target_link_libraries(e2e_fake_notifications PRIVATE Qt6::DBus)
mirvo_test_helper(e2e_fake_notifications)
add_test(NAME e2e_first_hour
  COMMAND /usr/bin/python3 ${_e2e_dir}/first_hour_e2e.py
    --source ${CMAKE_SOURCE_DIR} --build ${CMAKE_BINARY_DIR} --tool $<TARGET_FILE:e2e_workspace>
    --notifications $<TARGET_FILE:e2e_fake_notifications>)
set_tests_properties(e2e_first_hour PROPERTIES LABELS e2e RUN_SERIAL TRUE TIMEOUT 420)

# An account end to end: two devices of one user and the maker's service as a
# program of its own (its fakes on 127.0.0.1 over TLS), from sign-in to deletion.
add_executable(e2e_fake_calendar_service ${_e2e_dir}/fake_service_main.cpp)
target_link_libraries(e2e_fake_calendar_service PRIVATE mirvo_fake_servers)
mirvo_test_helper(e2e_fake_calendar_service)
add_test(NAME e2e_account
  COMMAND /usr/bin/python3 ${_e2e_dir}/account_e2e.py
    --source ${CMAKE_SOURCE_DIR} --build ${CMAKE_BINARY_DIR} --tool $<TARGET_FILE:e2e_workspace>
    --service $<TARGET_FILE:e2e_fake_calendar_service>)
set_tests_properties(e2e_account PROPERTIES LABELS e2e RUN_SERIAL TRUE TIMEOUT 420)
