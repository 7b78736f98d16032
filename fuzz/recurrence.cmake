# Recurrence rule maps and series inputs through expansion, selection and membership.
set(MIRVO_RECURRENCE_FUZZ_SOURCES)
foreach(source services/recurrence/recurrence_rule services/recurrence/wall_clock services/recurrence/occurrence_expansion
    services/recurrence/recurrence_template services/recurrence/prepared_series models/calendar_event models/calendar_event_codec
    models/shared_json utils/tz_database utils/time_zone utils/posix_tz_rule utils/tzif_reader utils/civil_date
    utils/iso8601 utils/json utils/uuid utils/calendar_dates utils/clock utils/text_batch utils/errors)
  list(APPEND MIRVO_RECURRENCE_FUZZ_SOURCES ${CMAKE_SOURCE_DIR}/lib/shared/${source}.cpp)
endforeach()
mirvo_fuzzer(recurrence_fuzz MAX_LEN 262144 recurrence_fuzz.cpp ${MIRVO_RECURRENCE_FUZZ_SOURCES})
target_include_directories(recurrence_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/lib)
target_link_libraries(recurrence_fuzz PRIVATE Qt6::Core nlohmann_json::nlohmann_json ICU::uc ICU::i18n ICU::data)
