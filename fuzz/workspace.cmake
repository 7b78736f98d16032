# Stored workspace documents through the reader and back to text.
set(MIRVO_WORKSPACE_FUZZ_SOURCES)
foreach(source models/workspace models/app_settings models/mirvo_calendar models/calendar_event models/shared_json
    models/toolbar_configuration models/calendar_toolbar_item models/calendar_input_mode models/calendar_view_type
    models/japan_preferences models/ai_settings utils/clock utils/uuid utils/json utils/iso8601 utils/civil_date utils/text)
  list(APPEND MIRVO_WORKSPACE_FUZZ_SOURCES ${CMAKE_SOURCE_DIR}/lib/shared/${source}.cpp)
endforeach()
mirvo_fuzzer(workspace_fuzz MAX_LEN 262144 workspace_fuzz.cpp ${MIRVO_WORKSPACE_FUZZ_SOURCES})
target_include_directories(workspace_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/lib)
target_link_libraries(workspace_fuzz PRIVATE Qt6::Core nlohmann_json::nlohmann_json ICU::uc ICU::i18n ICU::data)
