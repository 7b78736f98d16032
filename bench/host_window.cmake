# Cold start of the host to its window's first frame on the screen, beside a
# bare Qt window (the floor), with and without shared OpenGL contexts; each run
# a new process, ten runs per case, the median is the figure that counts.
add_executable(host_window_floor ${CMAKE_CURRENT_LIST_DIR}/host_window_floor.cpp)
target_link_libraries(host_window_floor PRIVATE Qt6::Widgets)
set_target_properties(host_window_floor PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${MIRVO_BIN_DIR})
mirvo_target_defaults(host_window_floor)
mirvo_bench(bench_host_window ${CMAKE_CURRENT_LIST_DIR}/bench_host_window.cpp ${CMAKE_CURRENT_LIST_DIR}/qt_bench_main.cpp
            ${CMAKE_CURRENT_LIST_DIR}/bench_cold_start.h)
target_link_libraries(bench_host_window PRIVATE Qt6::Core)
add_dependencies(bench_host_window new_mirvo_calendar app mirvo_resources host_window_floor)
