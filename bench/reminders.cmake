# The reminder plan: the shared 10,000-event workspace, and 20,000 daily series
# running since 1900 with five reminders each; time, longest event-loop stretch
# and extra peak memory.
mirvo_bench(bench_reminders ${CMAKE_CURRENT_LIST_DIR}/bench_reminders.cpp ${CMAKE_CURRENT_LIST_DIR}/bench_workspace_generator.h)
target_link_libraries(bench_reminders PRIVATE mirvo_core nlohmann_json::nlohmann_json)
