# Includes run downward only (layers of lib/, engine, host program).
add_test(NAME check_includes
  COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/scripts/check-includes.py --root ${CMAKE_SOURCE_DIR})
add_test(NAME check_includes_selftest COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/check_includes_selftest.py)
