# The child that the personal-data kill test starts and kills.
set(_personal_kill_dir ${CMAKE_CURRENT_LIST_DIR})
# The account engine's harness gives the link to the fake.
set(_personal_kill_link ${_personal_kill_dir}/../../calendar_sync/sync_kill)
add_executable(personal_kill_child
  ${_personal_kill_dir}/personal_kill_child.cpp
  ${_personal_kill_dir}/stored_personal_device.h
  ${_personal_kill_link}/sync_kill_plan.cpp)
target_include_directories(personal_kill_child PRIVATE ${_personal_kill_dir} ${_personal_kill_link})
target_link_libraries(personal_kill_child PRIVATE mirvo_core Qt6::Network nlohmann_json::nlohmann_json)
mirvo_test_helper(personal_kill_child)
if(TARGET test_lib_shared_services)
  target_include_directories(test_lib_shared_services PRIVATE ${_personal_kill_dir})
  add_dependencies(test_lib_shared_services personal_kill_child)
  target_compile_definitions(test_lib_shared_services PRIVATE
    MIRVO_PERSONAL_KILL_CHILD="$<TARGET_FILE:personal_kill_child>")
endif()
