# The account engine over 10,000 events: activation, one local commit, 20
# queued commits and repeated reads; UI-thread time, event-loop stalls and memory.
mirvo_bench(bench_sync ${CMAKE_CURRENT_LIST_DIR}/bench_sync.cpp)
target_link_libraries(bench_sync PRIVATE mirvo_core nlohmann_json::nlohmann_json)
