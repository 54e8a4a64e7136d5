# Fixes the build identity at configure time: version, tag, commit, describe text, dirty flag,
# build number and build time (UTC).
set(TESSARON_GIT_COMMIT "unknown")
set(TESSARON_GIT_DESCRIBE "unknown")
set(TESSARON_GIT_DIRTY "false")
set(TESSARON_BUILD_NUMBER "0")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short=7 HEAD
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE out RESULT_VARIABLE rc
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(rc EQUAL 0 AND out)
    set(TESSARON_GIT_COMMIT "${out}")
  endif()
  execute_process(COMMAND ${GIT_EXECUTABLE} describe --tags --always --dirty
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE out RESULT_VARIABLE rc
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(rc EQUAL 0 AND out)
    set(TESSARON_GIT_DESCRIBE "${out}")
  endif()
  execute_process(COMMAND ${GIT_EXECUTABLE} status --porcelain --untracked-files=no
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE out RESULT_VARIABLE rc
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(rc EQUAL 0 AND out)
    set(TESSARON_GIT_DIRTY "true")
  endif()
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-list --count HEAD
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE out RESULT_VARIABLE rc
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(rc EQUAL 0 AND out)
    set(TESSARON_BUILD_NUMBER "${out}")
  endif()
endif()
string(TIMESTAMP TESSARON_BUILD_TIME "%Y-%m-%dT%H:%M:%SZ" UTC)
# One generated header for every program that reports the identity (the main programs through app,
# the GMT worker on its own), kept below all of them.
set(TESSARON_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
configure_file(${PROJECT_SOURCE_DIR}/cmake/BuildInfo.h.in ${TESSARON_GENERATED_DIR}/BuildInfo.h @ONLY)
