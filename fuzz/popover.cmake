# Host layout maps of native popovers, and placement over any rectangles: each
# input either reads or fails with a fixed message, and nothing crashes.
mirvo_fuzzer(popover_fuzz popover_fuzz.cpp
  ${CMAKE_SOURCE_DIR}/lib/shared/presentation/common/popover/native_popover_layout.cpp
  ${CMAKE_SOURCE_DIR}/lib/shared/presentation/common/popover/desktop_popover_geometry.cpp)
target_include_directories(popover_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/lib)
target_link_libraries(popover_fuzz PRIVATE Qt6::Gui)
