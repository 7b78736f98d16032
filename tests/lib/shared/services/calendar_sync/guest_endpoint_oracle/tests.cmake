# The endpoint a guest import makes of a start text, checked against Python's
# zoneinfo around changes of offset in many zones.
set(_guest_endpoint_oracle_dir ${CMAKE_CURRENT_LIST_DIR})
add_executable(guest_endpoint_oracle_driver ${_guest_endpoint_oracle_dir}/driver.cpp)
target_link_libraries(guest_endpoint_oracle_driver PRIVATE mirvo_core nlohmann_json::nlohmann_json)
mirvo_test_helper(guest_endpoint_oracle_driver)
add_test(NAME guest_endpoint_oracle
  COMMAND /usr/bin/python3 ${_guest_endpoint_oracle_dir}/guest_endpoint_oracle.py
    --driver $<TARGET_FILE:guest_endpoint_oracle_driver>)
set_tests_properties(guest_endpoint_oracle PROPERTIES TIMEOUT 300)
