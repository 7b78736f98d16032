# The host's popover surface kept in step: a sync of eight drawn popovers with
# nothing changed (goal: no window call, under 100 µs) and an update that moved
# one anchor (one shape installed, under 1 ms), over the fake window system.
mirvo_bench(bench_popover_surface ${CMAKE_CURRENT_LIST_DIR}/bench_popover_surface.cpp ${CMAKE_CURRENT_LIST_DIR}/qt_widgets_bench_main.cpp)
target_include_directories(bench_popover_surface PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_popover_surface PRIVATE mirvo_runner)
