# The month grid's rebuild: one month's day metadata (warm and cold caches) and
# the month projection over the 10,000-event benchmark workspace.
mirvo_bench(bench_month ${CMAKE_CURRENT_LIST_DIR}/bench_month.cpp ${CMAKE_CURRENT_LIST_DIR}/bench_workspace_generator.h
            ${CMAKE_CURRENT_LIST_DIR}/qt_bench_main.cpp)
target_link_libraries(bench_month PRIVATE mirvo_core nlohmann_json::nlohmann_json)
