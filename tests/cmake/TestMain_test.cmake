# cmake -P with -DPROBE=<program, or the command that runs it>: the test main exits with the skip
# code 77 only when a test skipped and none failed, so that ctest reports a program as skipped,
# never one that failed.
cmake_minimum_required(VERSION 3.25)

# filter | expected exit code
set(cases
  "Probe.Skips|77"
  # One of the program's cases skipped: the program did not run whole.
  "Probe.Skips:Probe.Passes|77"
  "Probe.Passes|0"
  "Probe.Skips:Probe.Fails|1"
  "Probe.Fails|1")

set(failures 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 filter)
  list(GET parts 1 expected)
  execute_process(COMMAND ${PROBE} --gtest_filter=${filter} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT code STREQUAL expected)
    message(SEND_ERROR "${filter}: exit code ${code}, expected ${expected}\n${out}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures EQUAL 0)
  message(STATUS "every filter exited as expected")
endif()
