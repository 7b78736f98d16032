# The sync conflict page over 50 conflicted records and the calendar management
# page over 50 account calendars: construction to the first painted frame
# (goal: under 16 ms each) and the rebuild after an engine notification (goal:
# under 4 ms); a card with a 100,000-character value (goal: under 8 ms). The
# conflict page places the cards below its first frame on later turns: the
# time until all 50 are placed and its longest turn are counters of their own.
mirvo_bench(bench_account_pages ${CMAKE_CURRENT_LIST_DIR}/bench_account_pages.cpp ${CMAKE_CURRENT_LIST_DIR}/qt_widgets_bench_main.cpp)
target_link_libraries(bench_account_pages PRIVATE mirvo_ui)
# The test support's engine over a fixed document.
target_include_directories(bench_account_pages PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(bench_account_pages PRIVATE MIRVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
