# Timed endpoints (instant, local time, zone) checked against Python's zoneinfo
# around every change of offset of every zone of the machine: gaps and folds.
set(_endpoint_oracle_dir ${CMAKE_CURRENT_LIST_DIR})
add_executable(endpoint_oracle_driver ${_endpoint_oracle_dir}/driver.cpp)
target_link_libraries(endpoint_oracle_driver PRIVATE mirvo_core nlohmann_json::nlohmann_json)
mirvo_test_helper(endpoint_oracle_driver)
add_test(NAME endpoint_oracle
  COMMAND /usr/bin/python3 ${_endpoint_oracle_dir}/endpoint_oracle.py --driver $<TARGET_FILE:endpoint_oracle_driver>)
set_tests_properties(endpoint_oracle PROPERTIES TIMEOUT 300)
