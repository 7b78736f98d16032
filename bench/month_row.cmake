# The month grid's week row over the 10,000-event benchmark workspace: the row
# model of one week, its bars laid out again and its date bands measured (goal:
# under 1 ms), and repainting a six-row month grid 1400 x 900 offscreen from
# its models (goal: under 4 ms).
mirvo_bench(bench_month_row ${CMAKE_CURRENT_LIST_DIR}/bench_month_row.cpp ${CMAKE_CURRENT_LIST_DIR}/bench_workspace_generator.h
            ${CMAKE_CURRENT_LIST_DIR}/qt_widgets_bench_main.cpp)
target_link_libraries(bench_month_row PRIVATE mirvo_ui nlohmann_json::nlohmann_json)
