# The child that the queue file's kill test starts and kills.
set(_report_kill_dir ${CMAKE_CURRENT_LIST_DIR})
add_executable(sync_report_kill_child ${_report_kill_dir}/report_kill_child.cpp ${_report_kill_dir}/report_kill_plan.h)
target_include_directories(sync_report_kill_child PRIVATE ${_report_kill_dir})
target_link_libraries(sync_report_kill_child PRIVATE mirvo_core)
mirvo_test_helper(sync_report_kill_child)
if(TARGET test_lib_shared_services)
  target_include_directories(test_lib_shared_services PRIVATE ${_report_kill_dir})
  add_dependencies(test_lib_shared_services sync_report_kill_child)
  target_compile_definitions(test_lib_shared_services PRIVATE
    MIRVO_REPORT_KILL_CHILD="$<TARGET_FILE:sync_report_kill_child>")
endif()
