# The continuous day list: one scroll frame that brings a new day into view
# (list and strip layout) and a far reveal's built sections, over the
# 10,000-event benchmark workspace.
mirvo_bench(bench_day_list ${CMAKE_CURRENT_LIST_DIR}/bench_day_list.cpp ${CMAKE_CURRENT_LIST_DIR}/bench_workspace_generator.h
            ${CMAKE_CURRENT_LIST_DIR}/qt_widgets_bench_main.cpp)
target_link_libraries(bench_day_list PRIVATE mirvo_ui nlohmann_json::nlohmann_json)
target_compile_definitions(bench_day_list PRIVATE MIRVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
