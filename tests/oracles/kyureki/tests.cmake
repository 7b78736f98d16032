# Oracle: the old Japanese calendar's month/day and rokuyō of every day 1901 ...
# 2099 against new moons and principal terms from python3-ephem.
add_executable(kyureki_oracle_driver ${CMAKE_CURRENT_LIST_DIR}/oracle_driver.cpp)
target_link_libraries(kyureki_oracle_driver PRIVATE mirvo_core nlohmann_json::nlohmann_json)
mirvo_test_helper(kyureki_oracle_driver)

add_test(NAME oracle_kyureki_ephem
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/kyureki_oracle.py $<TARGET_FILE:kyureki_oracle_driver>)
set_tests_properties(oracle_kyureki_ephem PROPERTIES TIMEOUT 300)
