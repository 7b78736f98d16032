# Workspace repository: start-up load, one stored change and 100 queued changes
# over 10,000 events; UI-thread time, event-loop stalls and resident memory.
mirvo_bench(bench_repository ${CMAKE_CURRENT_LIST_DIR}/bench_repository.cpp)
target_link_libraries(bench_repository PRIVATE mirvo_core nlohmann_json::nlohmann_json)
