# Run by ctest (see TestSuites.cmake): lists the suites of MIRVO_SUITES_PROGRAM
# and writes MIRVO_SUITES_OUTPUT, which adds one test per suite.

execute_process(
  COMMAND ${MIRVO_SUITES_CMAKE} -E env QT_QPA_PLATFORM=offscreen "${MIRVO_SUITES_PROGRAM}" --gtest_list_tests
  WORKING_DIRECTORY "${MIRVO_SUITES_DIR}"
  TIMEOUT 60
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE listing_errors
  RESULT_VARIABLE result)

get_filename_component(program_name "${MIRVO_SUITES_PROGRAM}" NAME)
if(NOT result EQUAL 0)
  # A program that cannot list its tests fails as one test saying so.
  file(WRITE "${MIRVO_SUITES_OUTPUT}"
    "add_test(${program_name}_NOT_LISTED [==[${MIRVO_SUITES_CMAKE}]==] -E echo [==[${program_name} --gtest_list_tests exited with ${result}]==])\n"
    "set_tests_properties(${program_name}_NOT_LISTED PROPERTIES FAIL_REGULAR_EXPRESSION exited)\n"
    "set(${MIRVO_SUITES_LIST} ${program_name}_NOT_LISTED)\n")
  return()
endif()

# Suites are the unindented lines ("Suite." or "Prefix/Suite.  # TypeParam = ...");
# list separators in parameter texts must not split them.
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites)
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
    list(APPEND suites "${CMAKE_MATCH_1}")
  endif()
endforeach()

set(content "")
foreach(suite IN LISTS suites)
  string(APPEND content
    "add_test([==[${suite}]==] [==[${MIRVO_SUITES_PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n"
    "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${MIRVO_SUITES_DIR}]==])\n")
endforeach()
string(APPEND content "set(${MIRVO_SUITES_LIST} [==[${suites}]==])\n")
file(WRITE "${MIRVO_SUITES_OUTPUT}" "${content}")
