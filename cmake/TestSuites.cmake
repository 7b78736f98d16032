# One ctest test per GoogleTest suite: a process per test started Qt, its
# fonts and the fixture's services again for every case, which cost about
# three quarters of the test pass. A suite is still small enough that ctest
# spreads the work over the cores.
#
# mirvo_add_test_suites(<target> <list variable>) lists the program's suites
# when ctest runs (the program may not exist when cmake configures), and sets
# <list variable> to their names for later property files.

set(MIRVO_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/TestSuitesList.cmake)

function(mirvo_add_test_suites target list_var)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake)
  set(ctest_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"if(EXISTS \"$<TARGET_FILE:${target}>\")
  if(NOT EXISTS \"${ctest_file}\" OR
     NOT \"${ctest_file}\" IS_NEWER_THAN \"$<TARGET_FILE:${target}>\" OR
     NOT \"${ctest_file}\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")
    set(MIRVO_SUITES_PROGRAM [==[$<TARGET_FILE:${target}>]==])
    set(MIRVO_SUITES_DIR [==[$<TARGET_FILE_DIR:${target}>]==])
    set(MIRVO_SUITES_LIST [==[${list_var}]==])
    set(MIRVO_SUITES_OUTPUT [==[${ctest_file}]==])
    set(MIRVO_SUITES_CMAKE [==[${CMAKE_COMMAND}]==])
    include([==[${MIRVO_TEST_SUITES_SCRIPT}]==])
  endif()
  include(\"${ctest_file}\")
else()
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
