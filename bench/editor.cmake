# The event editor over 10,000 guest events: openEventEditor on a date to the
# end of the frame that first paints the whole panel (goal: under 16 ms), and
# one keystroke's rebuild of the screen (goal: under 2 ms).
mirvo_bench(bench_editor ${CMAKE_CURRENT_LIST_DIR}/bench_editor.cpp ${CMAKE_CURRENT_LIST_DIR}/qt_widgets_bench_main.cpp ${CMAKE_CURRENT_LIST_DIR}/bench_workspace_generator.h)
target_link_libraries(bench_editor PRIVATE mirvo_ui)
target_compile_definitions(bench_editor PRIVATE MIRVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
