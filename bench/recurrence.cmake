# Expansion of recurring series over one month view, by kind of rule and mixed.
mirvo_bench(bench_recurrence ${CMAKE_CURRENT_LIST_DIR}/bench_recurrence.cpp)
target_link_libraries(bench_recurrence PRIVATE mirvo_core nlohmann_json::nlohmann_json)
