# Every key the code looks up is in all twelve language tables, with the same placeholders.
add_test(NAME check_strings
  COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/scripts/check-strings.py --root ${CMAKE_SOURCE_DIR})
add_test(NAME check_strings_selftest COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/check_strings_selftest.py)

# The host's time-zone names come from ICU; until runner/CMakeLists.txt links it
# itself, the host library gets it here.
if(TARGET mirvo_runner)
  target_link_libraries(mirvo_runner PRIVATE ICU::uc ICU::i18n ICU::data)
endif()
