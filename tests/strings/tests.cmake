# Every key the code looks up is in all twelve language tables, with the same placeholders.
add_test(NAME check_strings
  COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/scripts/check-strings.py --root ${CMAKE_SOURCE_DIR})
add_test(NAME check_strings_selftest COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/check_strings_selftest.py)
