# The week timeline over the 10,000-event benchmark workspace on its busiest
# week, desktop, 1280 x 720: a repaint of the window (goal: under 4 ms), the
# first build of the week screen in grid mode to its drawn frame (under 16 ms),
# one pinch step, the rebuild and the jump to its drawn frame (under 8 ms), and
# one pointer move of a dragged event to its drawn frame (under 4 ms; moves
# within a quarter hour build nothing).
mirvo_bench(bench_week_timeline ${CMAKE_CURRENT_LIST_DIR}/bench_week_timeline.cpp
            ${CMAKE_CURRENT_LIST_DIR}/bench_week_world.h ${CMAKE_CURRENT_LIST_DIR}/bench_workspace_generator.h
            ${CMAKE_CURRENT_LIST_DIR}/bench_frames.h
            ${CMAKE_CURRENT_LIST_DIR}/bench_paint_window.h
            ${CMAKE_CURRENT_LIST_DIR}/qt_widgets_bench_main.cpp)
target_link_libraries(bench_week_timeline PRIVATE mirvo_ui nlohmann_json::nlohmann_json Qt6::Test)
