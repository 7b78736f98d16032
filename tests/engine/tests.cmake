# Stand-in application modules for the engine's module-loading tests.
set(MIRVO_ENGINE_FIXTURE_DIR ${CMAKE_BINARY_DIR}/tests/engine/fixtures)
foreach(fixture echo_module no_entry_module)
  add_library(engine_fixture_${fixture} SHARED ${CMAKE_CURRENT_LIST_DIR}/fixtures/${fixture}.cpp)
  set_target_properties(engine_fixture_${fixture} PROPERTIES
    PREFIX "" OUTPUT_NAME ${fixture} SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${MIRVO_ENGINE_FIXTURE_DIR}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(engine_fixture_${fixture} PRIVATE -Wl,--exclude-libs,ALL)
  mirvo_test_helper(engine_fixture_${fixture})
  add_dependencies(test_engine engine_fixture_${fixture})
endforeach()
target_link_libraries(engine_fixture_echo_module PRIVATE mirvo_engine)
target_compile_definitions(test_engine PRIVATE
  MIRVO_ECHO_MODULE="$<TARGET_FILE:engine_fixture_echo_module>"
  MIRVO_NO_ENTRY_MODULE="$<TARGET_FILE:engine_fixture_no_entry_module>")
