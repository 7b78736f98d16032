# The child that the account engine's kill test starts and kills.
set(_sync_kill_dir ${CMAKE_CURRENT_LIST_DIR})
add_executable(calendar_sync_kill_child
  ${_sync_kill_dir}/sync_kill_child.cpp
  ${_sync_kill_dir}/sync_kill_plan.cpp
  ${_sync_kill_dir}/sync_kill_plan.h)
target_include_directories(calendar_sync_kill_child PRIVATE ${_sync_kill_dir})
target_link_libraries(calendar_sync_kill_child PRIVATE mirvo_core Qt6::Network nlohmann_json::nlohmann_json)
mirvo_test_helper(calendar_sync_kill_child)
if(TARGET test_lib_shared_services)
  target_sources(test_lib_shared_services PRIVATE ${_sync_kill_dir}/sync_kill_plan.cpp)
  target_include_directories(test_lib_shared_services PRIVATE ${_sync_kill_dir})
  add_dependencies(test_lib_shared_services calendar_sync_kill_child)
  target_compile_definitions(test_lib_shared_services PRIVATE
    MIRVO_SYNC_KILL_CHILD="$<TARGET_FILE:calendar_sync_kill_child>")
endif()
