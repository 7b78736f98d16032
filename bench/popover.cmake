# Popover placement beside an anchor over random rectangles (it runs on every
# anchor sync), the in-window choice's placement (every layout of a menu or
# form), and the outline with the arrow that every popover is clipped to.
mirvo_bench(bench_popover ${CMAKE_CURRENT_LIST_DIR}/bench_popover.cpp ${CMAKE_CURRENT_LIST_DIR}/qt_bench_main.cpp)
target_link_libraries(bench_popover PRIVATE mirvo_ui)
