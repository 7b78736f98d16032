# Views take their colours and text sizes from the theme and the kit.
add_test(NAME check_style
  COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/scripts/check-style.py --root ${CMAKE_SOURCE_DIR})
add_test(NAME check_style_selftest COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/check_style_selftest.py)
