# The month screen over the 10,000-event benchmark workspace: its first build,
# a repaint, and the next month from the call to the drawn frame (goals: 16 ms,
# 4 ms and 16 ms), each split into projection, layout and paint.
mirvo_bench(bench_month_screen ${CMAKE_CURRENT_LIST_DIR}/bench_month_screen.cpp
            ${CMAKE_CURRENT_LIST_DIR}/bench_workspace_generator.h ${CMAKE_CURRENT_LIST_DIR}/bench_month_world.h ${CMAKE_CURRENT_LIST_DIR}/bench_frames.h
            ${CMAKE_CURRENT_LIST_DIR}/bench_paint_window.h
            ${CMAKE_CURRENT_LIST_DIR}/qt_widgets_bench_main.cpp)
target_link_libraries(bench_month_screen PRIVATE mirvo_ui nlohmann_json::nlohmann_json)
