mirvo_bench(bench_lunar ${CMAKE_CURRENT_LIST_DIR}/bench_lunar.cpp)
target_link_libraries(bench_lunar PRIVATE mirvo_core)
