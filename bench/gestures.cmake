# Gesture decisions on the fake clock: a press and release on a desktop date
# region, heard by the router alone and through Qt's delivery (goal: under 5 µs
# a decision); resolving a date among 500 anchors (goal: under 50 µs, panels
# read it on every layout).
mirvo_bench(bench_gestures ${CMAKE_CURRENT_LIST_DIR}/bench_gestures.cpp ${CMAKE_CURRENT_LIST_DIR}/qt_widgets_bench_main.cpp)
target_link_libraries(bench_gestures PRIVATE mirvo_ui Qt6::Test)
