# The date calculator's day differences checked against Python's zoneinfo in 20 zones.
add_executable(day_difference_oracle_driver ${CMAKE_CURRENT_LIST_DIR}/day_difference_oracle/driver.cpp)
target_link_libraries(day_difference_oracle_driver PRIVATE mirvo_core)
mirvo_test_helper(day_difference_oracle_driver)
add_test(NAME day_difference_oracle
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/day_difference_oracle/day_difference_oracle.py
          --driver $<TARGET_FILE:day_difference_oracle_driver>)
set_tests_properties(day_difference_oracle PROPERTIES TIMEOUT 120)

# The offset labels of the time-zone lists checked against Python's zoneinfo for every zone of the machine.
add_executable(timezone_clock_oracle_driver ${CMAKE_CURRENT_LIST_DIR}/timezone_clock_oracle/driver.cpp)
target_link_libraries(timezone_clock_oracle_driver PRIVATE mirvo_core)
mirvo_test_helper(timezone_clock_oracle_driver)
add_test(NAME timezone_clock_oracle
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/timezone_clock_oracle/timezone_clock_oracle.py
          --driver $<TARGET_FILE:timezone_clock_oracle_driver>)
set_tests_properties(timezone_clock_oracle PROPERTIES TIMEOUT 120)
