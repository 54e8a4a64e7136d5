# Helpers shared by every folder's CMakeLists.txt.

include(${CMAKE_CURRENT_LIST_DIR}/TessaronPch.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/TessaronMoc.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/TessaronTestSuites.cmake)

# tessaron_add_library(name SOURCES... [LIBS ...])
# One static library per source folder; the folder's parent (src/) is the include root.
function(tessaron_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PUBLIC_LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC Qt6::Core ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_LIBS})
  tessaron_pch(${name} optimised)
  tessaron_moc_trim(${name})
endfunction()

set(TESSARON_TEST_COMPILE_OPTIONS -O0 CACHE STRING "Compile options of the test executables' own sources")
set(TESSARON_TEST_UNITY_BATCH_SIZE 0 CACHE STRING "Sources per unity batch of a test executable (0: one batch)")

# tessaron_add_test(name [GUI] [FILTER gtest-filter] SOURCES... LIBS...)
# One GoogleTest executable per library. GUI tests get a QApplication on the offscreen platform.
# Each test process moves its settings and home into a fresh temporary folder (test main).
# ctest runs each suite as one test (TessaronTestSuites.cmake). FILTER leaves out tests that the
# folder runs its own way (on a private session bus).
function(tessaron_add_test name)
  cmake_parse_arguments(ARG "GUI" "FILTER" "SOURCES;LIBS" ${ARGN})
  set(filter)
  if(ARG_FILTER)
    set(filter FILTER "${ARG_FILTER}")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_GUI)
    target_link_libraries(${name} PRIVATE tessaron_testmain_gui)
  else()
    target_link_libraries(${name} PRIVATE tessaron_testmain_core)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock Qt6::Test)
  # Test sources only drive the optimised libraries; unoptimised they build in about half the time.
  target_compile_options(${name} PRIVATE ${TESSARON_TEST_COMPILE_OPTIONS})
  # One unity batch per test executable: its files share large fixture headers, and at -O0 those
  # headers (parsing, template instantiation) cost more than the tests' own code. A smaller batch
  # size rebuilds less after an edit of one test file.
  set_target_properties(${name} PROPERTIES UNITY_BUILD_BATCH_SIZE ${TESSARON_TEST_UNITY_BATCH_SIZE})
  target_compile_definitions(${name} PRIVATE
    TESSARON_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TESSARON_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
    TESSARON_BINARY_DIR="${PROJECT_BINARY_DIR}")
  tessaron_pch(${name} test)
  tessaron_moc_trim(${name})
  tessaron_discover_suites(${name} ${filter} TIMEOUT 600
    ENVIRONMENT QT_QPA_PLATFORM=offscreen TESSARON_ISOLATED_SETTINGS=1)
endfunction()

# tessaron_add_bench(name SOURCES... LIBS...)
function(tessaron_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark Qt6::Core)
  target_compile_definitions(${name} PRIVATE TESSARON_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench)
  tessaron_pch(${name} optimised)
  tessaron_moc_trim(${name})
endfunction()
