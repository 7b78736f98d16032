# The sharing page: a share list of 200 items and an owner's view of 100
# members each opened and painted, and the link parser on a hostile text.
mirvo_bench(bench_sharing ${CMAKE_CURRENT_LIST_DIR}/bench_sharing.cpp ${CMAKE_CURRENT_LIST_DIR}/qt_widgets_bench_main.cpp)
target_link_libraries(bench_sharing PRIVATE mirvo_ui nlohmann_json::nlohmann_json)
target_compile_definitions(bench_sharing PRIVATE MIRVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
