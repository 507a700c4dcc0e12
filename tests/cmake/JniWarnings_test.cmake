# cmake -P with -DSOURCE=<source folder> -DPROBE=<the launcher's command of the android skip probe>
# -DWORK=<scratch folder>: a run whose JVM warned about JNI fails, its exit code says so (1, no
# crash's status) and so does its output, even where its tests skipped; runs without a warning
# keep their exit code. The probe's runs are then registered as the android runs are, in a project
# of its own, and ctest must read them so.
cmake_minimum_required(VERSION 3.25)

set(reason "the JVM reported a misuse of JNI: WARNING in native method")
# filter | exit code | ctest's verdict | whether the reason is given
set(cases
  "JniProbe.Warns:Probe.Skips|1|Failed|yes"
  "JniProbe.Warns:Probe.Passes|1|Failed|yes"
  "JniProbe.Warns|1|Failed|yes"
  "Probe.Skips|77|Skipped|no"
  "Probe.Passes|0|Passed|no")

set(failures 0)
set(registrations)
set(index 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 filter)
  list(GET parts 1 expected)
  list(GET parts 3 reported)
  execute_process(COMMAND ${PROBE} --gtest_filter=${filter} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(FIND "${out}" "${reason}" at)
  if(NOT code STREQUAL expected)
    message(SEND_ERROR "${filter}: exit code ${code}, expected ${expected}\n${out}")
    math(EXPR failures "${failures} + 1")
  elseif(reported AND at EQUAL -1)
    message(SEND_ERROR "${filter}: the output does not give the reason \"${reason}\"\n${out}")
    math(EXPR failures "${failures} + 1")
  elseif(NOT reported AND NOT at EQUAL -1)
    message(SEND_ERROR "${filter}: a warning reported where the JVM printed none\n${out}")
    math(EXPR failures "${failures} + 1")
  endif()
  string(APPEND registrations "kestrune_add_jvm_command_test(case${index} \${probe} --gtest_filter=${filter})\n")
  math(EXPR index "${index} + 1")
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/ScratchCtest.cmake)
scratch_ctest("${WORK}" "
cmake_minimum_required(VERSION 3.25)
project(jni_warnings CXX)
enable_testing()
include(\"${SOURCE}/cmake/Android.cmake\")
set(probe [==[${PROBE}]==])
${registrations}" out)
set(index 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 filter)
  list(GET parts 2 expected)
  ctest_verdict("${out}" case${index} verdict)
  if(NOT verdict)
    message(SEND_ERROR "${filter}: ctest did not run it")
    math(EXPR failures "${failures} + 1")
  elseif(NOT verdict STREQUAL expected)
    message(SEND_ERROR "${filter}: ctest read it as ${verdict}, expected ${expected}")
    math(EXPR failures "${failures} + 1")
  endif()
  math(EXPR index "${index} + 1")
endforeach()
if(failures EQUAL 0)
  message(STATUS "every run ended and was read as expected")
else()
  message("${out}")
endif()
