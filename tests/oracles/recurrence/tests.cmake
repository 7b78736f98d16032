# Oracle: our recurrence expansion against python3-dateutil's rrule on a few
# thousand seeded random rules.
add_executable(recurrence_oracle_driver ${CMAKE_CURRENT_LIST_DIR}/driver.cpp)
target_link_libraries(recurrence_oracle_driver PRIVATE mirvo_core nlohmann_json::nlohmann_json)
mirvo_test_helper(recurrence_oracle_driver)
add_test(NAME oracle_recurrence_dateutil
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/recurrence_oracle.py $<TARGET_FILE:recurrence_oracle_driver>)
set_tests_properties(oracle_recurrence_dateutil PROPERTIES TIMEOUT 120)
