# An event dragged over the month grid of the 10,000-event benchmark workspace
# inside the calendar surface: one pointer move to its drawn frame (goal: 8 ms)
# and one edge step of the paged grid that brings a month in (goal: 16 ms).
mirvo_bench(bench_month_drag ${CMAKE_CURRENT_LIST_DIR}/bench_month_drag.cpp
            ${CMAKE_CURRENT_LIST_DIR}/bench_workspace_generator.h ${CMAKE_CURRENT_LIST_DIR}/bench_month_world.h ${CMAKE_CURRENT_LIST_DIR}/bench_frames.h
            ${CMAKE_CURRENT_LIST_DIR}/bench_paint_window.h
            ${CMAKE_CURRENT_LIST_DIR}/qt_widgets_bench_main.cpp)
target_include_directories(bench_month_drag PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_month_drag PRIVATE mirvo_ui nlohmann_json::nlohmann_json Qt6::Test)
