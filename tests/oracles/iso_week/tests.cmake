# Oracle: the ISO week number of every day 1900 ... 2100 against Python's isocalendar().
add_executable(iso_week_oracle_driver ${CMAKE_CURRENT_LIST_DIR}/oracle_driver.cpp)
target_link_libraries(iso_week_oracle_driver PRIVATE mirvo_core)
mirvo_test_helper(iso_week_oracle_driver)

add_test(NAME oracle_iso_week
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/iso_week_oracle.py $<TARGET_FILE:iso_week_oracle_driver>)
