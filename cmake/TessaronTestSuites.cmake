# One ctest test per GoogleTest suite, named <target>.<Suite> and running the suite in one
# process. A process per test case cost about 0.3 CPU seconds each just to load Qt, GDAL and
# their libraries; a suite's cases share that start. The list is taken from the executable when
# ctest runs (not at build time) and again whenever the executable is newer than it.

# tessaron_discover_suites(target [FILTER negative-gtest-filter] TIMEOUT seconds [ENVIRONMENT vars...])
function(tessaron_discover_suites target)
  cmake_parse_arguments(ARG "" "FILTER;TIMEOUT" "ENVIRONMENT" ${ARGN})
  if(ARG_FILTER AND NOT ARG_FILTER MATCHES "^-")
    message(FATAL_ERROR "${target}: FILTER only leaves tests out (it starts with '-')")
  endif()
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites")
  set(tests_file "${base}_tests.cmake")
  set(script "${PROJECT_SOURCE_DIR}/cmake/TessaronTestSuites.cmake")
  string(CONCAT content
    "if(EXISTS [==[$<TARGET_FILE:${target}>]==])\n"
    "  if(NOT EXISTS [==[${tests_file}]==] OR\n"
    "     NOT [==[${tests_file}]==] IS_NEWER_THAN [==[$<TARGET_FILE:${target}>]==] OR\n"
    "     NOT [==[${tests_file}]==] IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")\n"
    "    include([==[${script}]==])\n"
    "    _tessaron_write_suites([==[${target}]==] [==[$<TARGET_FILE:${target}>]==]\n"
    "      [==[${CMAKE_CURRENT_BINARY_DIR}]==] [==[${ARG_FILTER}]==] [==[${tests_file}]==]\n"
    "      [==[${ARG_TIMEOUT}]==] [==[${ARG_ENVIRONMENT}]==])\n"
    "  endif()\n"
    "  include([==[${tests_file}]==])\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  file(GENERATE OUTPUT "${base}_include.cmake" CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()

# Runs in ctest: lists the executable's tests and writes the add_test calls of its suites.
function(_tessaron_write_suites target exe workdir filter tests_file timeout environment)
  set(list_args --gtest_list_tests)
  if(filter)
    list(APPEND list_args "--gtest_filter=*${filter}")
  endif()
  execute_process(COMMAND "${exe}" ${list_args}
    WORKING_DIRECTORY "${workdir}" TIMEOUT 60
    OUTPUT_VARIABLE output RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${exe} failed (${result}):\n${output}")
  endif()
  string(REPLACE ";" "\\;" output "${output}")
  string(REPLACE "\n" ";" lines "${output}")
  # All cases of a suite skipped and none failed: gtest's summary ends in its skipped list.
  set(all_skipped "\\[  PASSED  \\] 0 tests\\.\n(\\[  SKIPPED \\][^\n]*\n)+$")
  set(script "")
  foreach(line IN LISTS lines)
    # Suite lines start in column one: "Suite." or "Prefix/Suite/0.  # TypeParam = ...".
    if(line STREQUAL "" OR line MATCHES "^ ")
      continue()
    endif()
    string(REGEX REPLACE "\\.( *#.*)?$" "" suite "${line}")
    set(name "${target}.${suite}")
    string(APPEND script
      "add_test([==[${name}]==] [==[${exe}]==] [==[--gtest_filter=${suite}.*${filter}]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${workdir}]==]\n"
      "  TIMEOUT ${timeout} ENVIRONMENT [==[${environment}]==]\n"
      "  SKIP_REGULAR_EXPRESSION [==[${all_skipped}]==])\n")
    if(suite MATCHES "^DISABLED_|/DISABLED_")
      string(APPEND script "set_tests_properties([==[${name}]==] PROPERTIES DISABLED TRUE)\n")
    endif()
  endforeach()
  file(WRITE "${tests_file}" "${script}")
endfunction()
