# The account engine over 10,000 events: activation, one local commit, 20
# queued commits and repeated reads; UI-thread time, event-loop stalls and memory.
# The inbound path alone: the merge and the schema check of a plain event and
# a heavy series, and a page of 500 upserts applied to 10,000 records.
# One edit's mutation on 10,000 events with 1,000 queued commands.
# 1,000 edits pushed to the fake service in the same process, on 1,000 and 10,000 events.
# The sync log's capture of a 1 MiB pull page and a report context's encoding.
mirvo_bench(bench_sync ${CMAKE_CURRENT_LIST_DIR}/bench_sync.cpp)
target_link_libraries(bench_sync PRIVATE mirvo_core nlohmann_json::nlohmann_json)
if(TARGET mirvo_fake_servers)
  target_link_libraries(bench_sync PRIVATE mirvo_fake_servers)
else()
  message(FATAL_ERROR "bench_sync pushes to the fake calendar service: configure with the tests")
endif()
