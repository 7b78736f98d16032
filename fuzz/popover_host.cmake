# The host's popover channel: any decoded value as the arguments of any
# method is answered, and the table keeps its clamps and placements.
mirvo_fuzzer(popover_host_fuzz popover_host_fuzz.cpp
  ${CMAKE_SOURCE_DIR}/runner/mirvo_popover_host.cpp
  ${CMAKE_SOURCE_DIR}/runner/mirvo_popover_host_input.cpp
  ${CMAKE_SOURCE_DIR}/runner/mirvo_desktop_icons.cpp
  ${CMAKE_SOURCE_DIR}/runner/system/desktop_icon_reader.cpp
  ${CMAKE_SOURCE_DIR}/runner/popover_placement.cpp
  ${CMAKE_SOURCE_DIR}/engine/binary_messenger.cpp
  ${CMAKE_SOURCE_DIR}/engine/method_channel.cpp
  ${CMAKE_SOURCE_DIR}/engine/encodable_value.cpp
  ${CMAKE_SOURCE_DIR}/engine/message_codec.cpp
  ${CMAKE_SOURCE_DIR}/engine/method_codec.cpp)
target_link_libraries(popover_host_fuzz PRIVATE Qt6::Widgets QCoro6::Core)
# Clang 14 fails to compile the channel's coroutines with both the fuzzer's
# coverage and the undefined-behaviour checks ("cannot represent a difference
# across sections"); the channel code needs no coverage of its own.
set_source_files_properties(${CMAKE_SOURCE_DIR}/engine/method_channel.cpp PROPERTIES COMPILE_OPTIONS -fno-sanitize=fuzzer)
