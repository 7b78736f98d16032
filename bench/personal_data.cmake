# Personal data of a heavy user: 5,000 months planned three ways, a 5,000-line
# memo merged, the line diff at its comparison bound, and read of every value.
mirvo_bench(bench_personal_data ${CMAKE_CURRENT_LIST_DIR}/bench_personal_data.cpp ${CMAKE_CURRENT_LIST_DIR}/qt_bench_main.cpp)
target_link_libraries(bench_personal_data PRIVATE mirvo_core nlohmann_json::nlohmann_json Qt6::Core)
# Only the header's await helpers and the in-memory storage: nothing of the test support library is linked.
target_include_directories(bench_personal_data PRIVATE ${CMAKE_SOURCE_DIR}/tests)
