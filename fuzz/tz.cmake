mirvo_fuzzer(tzif_fuzz tzif_fuzz.cpp
  ${CMAKE_SOURCE_DIR}/lib/shared/utils/tz_database.cpp
  ${CMAKE_SOURCE_DIR}/lib/shared/utils/civil_date.cpp)
target_include_directories(tzif_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/lib)
target_link_libraries(tzif_fuzz PRIVATE Qt6::Core)
