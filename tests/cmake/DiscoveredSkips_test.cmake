# cmake -P with -DSOURCE=<source folder> -DPROBE=<skip probe> -DWORK=<scratch folder>: the probe's
# tests, registered as every test program's are, read by ctest as skipped only when the program
# said so by its exit code: one whose exit failed after its test skipped fails.
cmake_minimum_required(VERSION 3.25)

# test | ctest's verdict
set(cases
  "Probe.Skips|Skipped"
  "Probe.Passes|Passed"
  "Probe.Fails|Failed"
  "Probe.SkipsThenTheExitFails|Failed")

include(${CMAKE_CURRENT_LIST_DIR}/ScratchCtest.cmake)
scratch_ctest("${WORK}" "
cmake_minimum_required(VERSION 3.25)
project(discovered_skips CXX)
enable_testing()
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)
include(GoogleTest)
include(\"${SOURCE}/cmake/Tests.cmake\")
add_executable(probe IMPORTED)
set_target_properties(probe PROPERTIES IMPORTED_LOCATION \"${PROBE}\")
kestrune_discover_tests(probe PROPERTIES LABELS probe)
" out)

set(failures 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 test)
  list(GET parts 1 expected)
  ctest_verdict("${out}" ${test} verdict)
  if(NOT verdict)
    message(SEND_ERROR "${test}: ctest did not run it\n${out}")
    math(EXPR failures "${failures} + 1")
  elseif(NOT verdict STREQUAL expected)
    message(SEND_ERROR "${test}: ${verdict}, expected ${expected}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures EQUAL 0)
  message(STATUS "ctest read every probe as expected")
else()
  message("${out}")
endif()
