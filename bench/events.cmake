# Event service range queries over a 10,000-event workspace (1,000 series), guest
# and account sources, with the cost of recurrence expansion alone beside them.
mirvo_bench(bench_events ${CMAKE_CURRENT_LIST_DIR}/bench_events.cpp ${CMAKE_CURRENT_LIST_DIR}/qt_bench_main.cpp)
target_link_libraries(bench_events PRIVATE mirvo_core nlohmann_json::nlohmann_json)
