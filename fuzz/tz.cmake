mirvo_fuzzer(tzif_fuzz tzif_fuzz.cpp
  ${CMAKE_SOURCE_DIR}/lib/shared/utils/tzif_reader.cpp
  ${CMAKE_SOURCE_DIR}/lib/shared/utils/time_zone.cpp
  ${CMAKE_SOURCE_DIR}/lib/shared/utils/posix_tz_rule.cpp
  ${CMAKE_SOURCE_DIR}/lib/shared/utils/civil_date.cpp)
target_include_directories(tzif_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/lib)
target_link_libraries(tzif_fuzz PRIVATE Qt6::Core)
