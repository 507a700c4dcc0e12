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

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/build")
file(WRITE "${WORK}/CMakeLists.txt" "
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
")
execute_process(COMMAND ${CMAKE_COMMAND} -S "${WORK}" -B "${WORK}/build" RESULT_VARIABLE code OUTPUT_VARIABLE out
  ERROR_VARIABLE out)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "the scratch project does not configure:\n${out}")
endif()
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir "${WORK}/build" --timeout 60 OUTPUT_VARIABLE out
  ERROR_VARIABLE out)

set(failures 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 test)
  list(GET parts 1 expected)
  string(REPLACE "." "\\." pattern "${test}")
  if(NOT out MATCHES "Test +#[0-9]+: ${pattern} \\.+ *(\\*\\*\\*)?([A-Za-z]+)")
    message(SEND_ERROR "${test}: ctest did not run it\n${out}")
    math(EXPR failures "${failures} + 1")
  elseif(NOT CMAKE_MATCH_2 STREQUAL expected)
    message(SEND_ERROR "${test}: ${CMAKE_MATCH_2}, expected ${expected}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures EQUAL 0)
  message(STATUS "ctest read every probe as expected")
else()
  message("${out}")
endif()
