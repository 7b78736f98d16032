# Scheme colours checked against the reference colour library (npm, pinned in package.json).
add_executable(color_scheme_oracle_driver ${CMAKE_CURRENT_LIST_DIR}/driver.cpp)
target_link_libraries(color_scheme_oracle_driver PRIVATE mirvo_core)
mirvo_test_helper(color_scheme_oracle_driver)
add_test(NAME color_scheme_oracle
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/run_oracle.sh $<TARGET_FILE:color_scheme_oracle_driver>
          ${CMAKE_BINARY_DIR}/oracles/color_scheme)
set_tests_properties(color_scheme_oracle PROPERTIES TIMEOUT 300)
