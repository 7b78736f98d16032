# Calendar layout rules: one week row of event bars over a week's occurrences of
# the 10,000-event workspace, and one day's timeline of 200 timed events.
mirvo_bench(bench_layout ${CMAKE_CURRENT_LIST_DIR}/bench_layout.cpp ${CMAKE_CURRENT_LIST_DIR}/bench_workspace_generator.h)
target_link_libraries(bench_layout PRIVATE mirvo_core nlohmann_json::nlohmann_json)
