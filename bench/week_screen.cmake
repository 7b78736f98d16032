# The week screen over the 10,000-event benchmark workspace on its busiest
# week, desktop, 1280 x 720: its first build and the next week by the header's
# button, each to the drawn frame (goal: under 16 ms) and split into query,
# layout and paint, in list and rows mode.
mirvo_bench(bench_week_screen ${CMAKE_CURRENT_LIST_DIR}/bench_week_screen.cpp
            ${CMAKE_CURRENT_LIST_DIR}/bench_week_world.h ${CMAKE_CURRENT_LIST_DIR}/bench_workspace_generator.h
            ${CMAKE_CURRENT_LIST_DIR}/bench_frames.h
            ${CMAKE_CURRENT_LIST_DIR}/bench_paint_window.h
            ${CMAKE_CURRENT_LIST_DIR}/qt_widgets_bench_main.cpp)
target_link_libraries(bench_week_screen PRIVATE mirvo_ui nlohmann_json::nlohmann_json)
