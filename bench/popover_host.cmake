# Anchor tracking of a shown native popover: a frame with nothing new (goal:
# under 1 µs and no channel call), and one whose anchor moved (an update).
mirvo_bench(bench_popover_host ${CMAKE_CURRENT_LIST_DIR}/bench_popover_host.cpp ${CMAKE_CURRENT_LIST_DIR}/qt_widgets_bench_main.cpp)
target_link_libraries(bench_popover_host PRIVATE mirvo_ui)
