# The Windows shell over the 10,000-event benchmark workspace at 1600 x 720:
# the tool panel sliding in and out over the month screen, frame by frame
# (goals: a frame under 4 ms, no step of the UI thread over 8 ms; the content
# is never laid out during the slide, and the band, brand and rail are not
# laid out again between its frames).
mirvo_bench(bench_workspace ${CMAKE_CURRENT_LIST_DIR}/bench_workspace.cpp ${CMAKE_CURRENT_LIST_DIR}/bench_workspace_generator.h
            ${CMAKE_CURRENT_LIST_DIR}/qt_widgets_bench_main.cpp)
target_link_libraries(bench_workspace PRIVATE mirvo_ui nlohmann_json::nlohmann_json)
target_compile_definitions(bench_workspace PRIVATE MIRVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
