# The colour picker's HSV working colour and its answer checked against Python's colorsys.
add_executable(hsv_oracle_driver ${CMAKE_CURRENT_LIST_DIR}/hsv_oracle/driver.cpp)
target_link_libraries(hsv_oracle_driver PRIVATE mirvo_ui)
mirvo_test_helper(hsv_oracle_driver)
add_test(NAME color_picker_hsv_oracle
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/hsv_oracle/hsv_oracle.py $<TARGET_FILE:hsv_oracle_driver>)
