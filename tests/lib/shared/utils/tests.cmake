# Wall-clock resolution checked against Python's zoneinfo for every zone of the machine.
add_executable(tz_oracle_driver ${CMAKE_CURRENT_LIST_DIR}/tz_oracle/driver.cpp)
target_link_libraries(tz_oracle_driver PRIVATE mirvo_core)
mirvo_test_helper(tz_oracle_driver)
add_test(NAME tz_oracle
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/tz_oracle/tz_oracle.py --driver $<TARGET_FILE:tz_oracle_driver>)
set_tests_properties(tz_oracle PROPERTIES TIMEOUT 120)

# The calculator's calendar (months and weekdays, 1500 to 1700) checked against ncal's with Italy's reform.
add_executable(calendar_oracle_driver ${CMAKE_CURRENT_LIST_DIR}/calendar_oracle/driver.cpp)
target_link_libraries(calendar_oracle_driver PRIVATE mirvo_core)
mirvo_test_helper(calendar_oracle_driver)
add_test(NAME calculator_calendar_oracle
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/calendar_oracle/ncal_oracle.py --driver $<TARGET_FILE:calendar_oracle_driver>)
set_tests_properties(calculator_calendar_oracle PROPERTIES TIMEOUT 120)
