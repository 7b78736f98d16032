# One drag-move frame of the day timeline over a day of 100 timed events: the
# editor applying the pointer, the blocks and the preview placed again, and the
# window repainted (goal: under 8 ms, 60 frames a second with room to spare);
# moves within one quarter hour; and a dragged card over the timeline (the
# day's layout built again, the drop bubble placed, the window repainted).
mirvo_bench(bench_timeline ${CMAKE_CURRENT_LIST_DIR}/bench_timeline.cpp ${CMAKE_CURRENT_LIST_DIR}/qt_widgets_bench_main.cpp)
target_link_libraries(bench_timeline PRIVATE mirvo_ui Qt6::Test)
