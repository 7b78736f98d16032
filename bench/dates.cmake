# Wall-clock resolution and offset look-up in a cached zone.
mirvo_bench(bench_dates ${CMAKE_CURRENT_LIST_DIR}/bench_dates.cpp)
target_link_libraries(bench_dates PRIVATE mirvo_core)
