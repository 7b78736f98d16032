# The account pages of a signed-in user: the data sync page with every group
# and the account deletion page, each opened (built, laid out, painted once).
mirvo_bench(bench_data_sync_pages ${CMAKE_CURRENT_LIST_DIR}/bench_data_sync_pages.cpp
            ${CMAKE_CURRENT_LIST_DIR}/qt_widgets_bench_main.cpp)
target_link_libraries(bench_data_sync_pages PRIVATE mirvo_ui nlohmann_json::nlohmann_json)
target_compile_definitions(bench_data_sync_pages PRIVATE MIRVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
# Only header-only helpers of the tests (the scripted engine and account).
target_include_directories(bench_data_sync_pages PRIVATE ${CMAKE_SOURCE_DIR}/tests)
