# One window's workspace for the two-window test: two of them edit one store.
add_executable(two_windows_editor ${CMAKE_CURRENT_LIST_DIR}/two_windows_editor.cpp)
target_link_libraries(two_windows_editor PRIVATE mirvo_core)
mirvo_test_helper(two_windows_editor)
if(TARGET test_lib_shared_services)
  add_dependencies(test_lib_shared_services two_windows_editor)
  target_compile_definitions(test_lib_shared_services PRIVATE
    MIRVO_TWO_WINDOWS_EDITOR="$<TARGET_FILE:two_windows_editor>")
endif()
