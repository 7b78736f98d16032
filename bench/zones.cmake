# The time-zone lists: every zone's clock value for one minute, a frame of the
# date wheel during a fling, and the zone picker page opening.
mirvo_bench(bench_zones ${CMAKE_CURRENT_LIST_DIR}/bench_zones.cpp ${CMAKE_CURRENT_LIST_DIR}/qt_widgets_bench_main.cpp)
target_link_libraries(bench_zones PRIVATE mirvo_ui)
