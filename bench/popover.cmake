# Popover placement beside an anchor over random rectangles (it runs on every
# anchor sync), and the outline with the arrow that every popover is clipped to.
mirvo_bench(bench_popover ${CMAKE_CURRENT_LIST_DIR}/bench_popover.cpp ${CMAKE_CURRENT_LIST_DIR}/qt_bench_main.cpp)
target_link_libraries(bench_popover PRIVATE mirvo_ui)
