# The next page of each paged day mode over the 10,000-event benchmark
# workspace: the day's events queried and projected, and the page built and
# laid out (goal: under 8 ms, 60 frames a second while paging).
mirvo_bench(bench_day_screen ${CMAKE_CURRENT_LIST_DIR}/bench_day_screen.cpp ${CMAKE_CURRENT_LIST_DIR}/bench_workspace_generator.h
            ${CMAKE_CURRENT_LIST_DIR}/qt_widgets_bench_main.cpp)
target_link_libraries(bench_day_screen PRIVATE mirvo_ui nlohmann_json::nlohmann_json)
