# The writer that the workspace repository's kill test starts and kills.
set(_repository_kill_dir ${CMAKE_CURRENT_LIST_DIR})
add_executable(workspace_repository_kill_child
  ${_repository_kill_dir}/repository_kill_child.cpp
  ${_repository_kill_dir}/repository_kill_plan.cpp
  ${_repository_kill_dir}/repository_kill_plan.h)
target_link_libraries(workspace_repository_kill_child PRIVATE mirvo_core nlohmann_json::nlohmann_json)
mirvo_test_helper(workspace_repository_kill_child)
if(TARGET test_lib_shared_services)
  target_sources(test_lib_shared_services PRIVATE ${_repository_kill_dir}/repository_kill_plan.cpp)
  target_include_directories(test_lib_shared_services PRIVATE ${_repository_kill_dir})
  add_dependencies(test_lib_shared_services workspace_repository_kill_child)
  target_compile_definitions(test_lib_shared_services PRIVATE
    MIRVO_REPOSITORY_KILL_CHILD="$<TARGET_FILE:workspace_repository_kill_child>")
endif()
