# Oracles: our lunar dates against python3-lunardate for 1901 ... 2099, and our
# Japanese holidays against a reading of the holiday law for 2000 ... 2099.
add_executable(lunar_oracle_driver ${CMAKE_CURRENT_LIST_DIR}/oracle_driver.cpp)
target_link_libraries(lunar_oracle_driver PRIVATE mirvo_core)
mirvo_test_helper(lunar_oracle_driver)

add_test(NAME oracle_lunar_lunardate
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/lunar_oracle.py $<TARGET_FILE:lunar_oracle_driver>)
add_test(NAME oracle_lunar_holiday_law
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/holiday_oracle.py $<TARGET_FILE:lunar_oracle_driver>)
