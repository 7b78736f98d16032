# The whole program on a real X display, driven as a new user would drive it.
# Its tools read (and for the timing, seed) the preferences file the program writes.
set(_e2e_dir ${CMAKE_CURRENT_LIST_DIR})
add_executable(e2e_workspace_reader ${_e2e_dir}/workspace_reader.cpp)
target_link_libraries(e2e_workspace_reader PRIVATE mirvo_ui nlohmann_json::nlohmann_json)
mirvo_target_defaults(e2e_workspace_reader)
add_executable(e2e_workspace_seed ${_e2e_dir}/workspace_seed.cpp)
target_include_directories(e2e_workspace_seed PRIVATE ${CMAKE_SOURCE_DIR}/bench)
target_link_libraries(e2e_workspace_seed PRIVATE mirvo_core nlohmann_json::nlohmann_json)
mirvo_target_defaults(e2e_workspace_seed)

add_test(NAME e2e_new_user
  COMMAND /usr/bin/python3 ${_e2e_dir}/run_e2e.py
    --source ${CMAKE_SOURCE_DIR} --build ${CMAKE_BINARY_DIR}
    --reader $<TARGET_FILE:e2e_workspace_reader> --seed $<TARGET_FILE:e2e_workspace_seed>)
# One X server and one program at a time, with the whole machine to itself; the
# script's own limit (below ctest's) lets it clean up before ctest would kill it.
set_tests_properties(e2e_new_user PROPERTIES LABELS e2e RUN_SERIAL TRUE TIMEOUT 420)
