# Message codec throughput and messenger round-trip latency.
mirvo_bench(bench_codec ${CMAKE_CURRENT_LIST_DIR}/bench_codec.cpp ${CMAKE_CURRENT_LIST_DIR}/qt_bench_main.cpp)
target_link_libraries(bench_codec PRIVATE mirvo_engine)
