# Cold start to the first painted month (empty workspace and 10,000 events
# around today) beside a bare Qt window, the floor; each run a new process of
# the program, ten runs per case, the median reported. Run it under a real X
# server (see bench_startup.cpp).
mirvo_bench(bench_startup ${CMAKE_CURRENT_LIST_DIR}/bench_startup.cpp ${CMAKE_CURRENT_LIST_DIR}/qt_bench_main.cpp ${CMAKE_CURRENT_LIST_DIR}/bench_workspace_generator.h
            ${CMAKE_CURRENT_LIST_DIR}/bench_cold_start.h)
target_link_libraries(bench_startup PRIVATE mirvo_core nlohmann_json::nlohmann_json)
add_dependencies(bench_startup new_mirvo_calendar app mirvo_resources host_window_floor)
