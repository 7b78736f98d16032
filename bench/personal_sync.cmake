# A periodic personal-data round with nothing to do over 5,000 months of day
# colours and the memo, against the fake service in the same process; and one
# save of that round's state.
mirvo_bench(bench_personal_sync ${CMAKE_CURRENT_LIST_DIR}/bench_personal_sync.cpp)
target_link_libraries(bench_personal_sync PRIVATE mirvo_core nlohmann_json::nlohmann_json Qt6::Core)
if(TARGET mirvo_fake_servers)
  target_link_libraries(bench_personal_sync PRIVATE mirvo_fake_servers)
else()
  message(FATAL_ERROR "bench_personal_sync syncs with the fake calendar service: configure with the tests")
endif()
