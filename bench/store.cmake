# Durable write and read latency of the preferences store on disk.
mirvo_bench(bench_store ${CMAKE_CURRENT_LIST_DIR}/bench_store.cpp ${CMAKE_CURRENT_LIST_DIR}/qt_bench_main.cpp)
target_link_libraries(bench_store PRIVATE mirvo_core Qt6::Core)
# Only the header's await helpers: nothing of the test support library is linked.
target_include_directories(bench_store PRIVATE ${CMAKE_SOURCE_DIR}/tests)
