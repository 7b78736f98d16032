# The session channel on the desktop's keyring: a private session bus with a
# throw-away HOME (run_with_keyring.sh), never the desktop's own bus or keyring.
set(MIRVO_KEYRING_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})
add_executable(test_runner_secure_storage ${MIRVO_KEYRING_TEST_DIR}/session_channel_keyring.cpp)
target_link_libraries(test_runner_secure_storage PRIVATE mirvo_runner mirvo_gui_test_support Qt6::DBus)
mirvo_target_defaults(test_runner_secure_storage)
add_test(NAME runner_secure_storage_unlocked_keyring
  COMMAND sh ${MIRVO_KEYRING_TEST_DIR}/run_with_keyring.sh unlocked $<TARGET_FILE:test_runner_secure_storage>)
# Locking cannot be undone without a person at the prompt: that test runs in a process of its own.
add_test(NAME runner_secure_storage_locked_keyring
  COMMAND sh ${MIRVO_KEYRING_TEST_DIR}/run_with_keyring.sh unlocked $<TARGET_FILE:test_runner_secure_storage>
    --gtest_filter=*aLockedKeyring*)
add_test(NAME runner_secure_storage_no_secret_service
  COMMAND sh ${MIRVO_KEYRING_TEST_DIR}/run_with_keyring.sh none $<TARGET_FILE:test_runner_secure_storage>)
set_tests_properties(runner_secure_storage_unlocked_keyring runner_secure_storage_no_secret_service PROPERTIES
  SKIP_RETURN_CODE 77 TIMEOUT 180 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
set_tests_properties(runner_secure_storage_locked_keyring PROPERTIES
  SKIP_RETURN_CODE 77 TIMEOUT 180 ENVIRONMENT "QT_QPA_PLATFORM=offscreen;MIRVO_KEYRING_LOCK=1")

# The account service's session through the channel: signed in in one
# process, found again in the next (the two share the keyring and the HOME).
add_executable(test_runner_account_keyring ${MIRVO_KEYRING_TEST_DIR}/account_session_keyring.cpp)
target_link_libraries(test_runner_account_keyring PRIVATE mirvo_runner mirvo_fake_servers mirvo_gui_test_support)
mirvo_target_defaults(test_runner_account_keyring)
add_test(NAME runner_account_session_survives_a_restart_in_the_keyring
  COMMAND sh ${MIRVO_KEYRING_TEST_DIR}/run_with_keyring.sh unlocked sh -c
    "\"$0\" --gtest_filter=*signingIn* && \"$0\" --gtest_filter=*aNewProcess*"
    $<TARGET_FILE:test_runner_account_keyring>)
add_test(NAME runner_account_sign_in_without_a_secret_service
  COMMAND sh ${MIRVO_KEYRING_TEST_DIR}/run_with_keyring.sh none $<TARGET_FILE:test_runner_account_keyring>)
set_tests_properties(runner_account_session_survives_a_restart_in_the_keyring
  runner_account_sign_in_without_a_secret_service PROPERTIES
  SKIP_RETURN_CODE 77 TIMEOUT 180 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
