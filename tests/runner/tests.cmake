# The host window tests start the real application module of this build.
add_dependencies(test_runner app mirvo_resources)

# The maintenance switch as the installer runs it: the real program's exit code.
add_test(NAME runner_clear_reminders_without_activator_exits_1
  COMMAND sh -c "\"$0\" --clear-windows-reminders; test $? -eq 1" $<TARGET_FILE:new_mirvo_calendar>)
set_tests_properties(runner_clear_reminders_without_activator_exits_1 PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
