# cmake -P with -DSOURCE=<source folder> -DPROBE=<the launcher's command of the android skip probe>
# -DWORK=<scratch folder>: a run whose JVM warned about JNI fails, its exit code says so (1, no
# crash's status) and so does its output, even where its tests skipped; runs without a warning
# keep their exit code. The probe's runs are then registered as the android runs are, in a project
# of its own, and ctest must read them so.
cmake_minimum_required(VERSION 3.25)

set(reported "the JVM reported a misuse of JNI: ")
set(native "${reported}WARNING in native method")
set(critical "${reported}Warning: Calling other JNI functions in the scope of")
# filter | exit code | ctest's verdict | the reason given ("" for none)
set(cases
  "JniProbe.Warns:Probe.Skips|1|Failed|${native}"
  "JniProbe.Warns:Probe.Passes|1|Failed|${native}"
  "JniProbe.Warns|1|Failed|${native}"
  "JniProbe.CallsInACriticalRegion:Probe.Skips|1|Failed|${critical}"
  "Probe.Skips|77|Skipped|"
  "Probe.Passes|0|Passed|")

set(failures 0)
set(registrations)
set(index 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 filter)
  list(GET parts 1 expected)
  list(GET parts 3 reason)
  execute_process(COMMAND ${PROBE} --gtest_filter=${filter} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(FIND "${out}" "${reason}" at)
  string(FIND "${out}" "${reported}" any)
  if(NOT code STREQUAL expected)
    message(SEND_ERROR "${filter}: exit code ${code}, expected ${expected}\n${out}")
    math(EXPR failures "${failures} + 1")
  elseif(reason AND at EQUAL -1)
    message(SEND_ERROR "${filter}: the output does not give the reason \"${reason}\"\n${out}")
    math(EXPR failures "${failures} + 1")
  elseif(NOT reason AND NOT any EQUAL -1)
    message(SEND_ERROR "${filter}: a warning reported where the JVM printed none\n${out}")
    math(EXPR failures "${failures} + 1")
  endif()
  string(APPEND registrations "kestrune_add_jvm_command_test(case${index} \${probe} --gtest_filter=${filter})\n")
  math(EXPR index "${index} + 1")
endforeach()

# The guard on outputs that a JVM prints in other shapes: each report line of -Xcheck:jni, on either
# stream, also where it comes in two writes; other warnings leave the exit code alone.
# shell command (no semicolon: it would split the case) | exit code | the report named ("" for any)
list(GET PROBE 0 guard)
set(shapes
  "printf 'Warning: SIGPIPE handler modified!\\n' && exit 77|1|Warning: SIGPIPE handler modified!"
  "printf 'WARNING: JNI local refs: 33, exceeds capacity: 32\\n' && exit 77|1"
  "printf 'FATAL ERROR in native method: x\\n' >&2 && exit 0|1"
  "printf 'WARNING in nat' && sleep 0.2 && printf 'ive method: x\\n' && exit 0|1"
  "printf 'Warning: words of the tests\\n' && exit 77|77")
foreach(shape IN LISTS shapes)
  string(REPLACE "|" ";" parts "${shape}")
  list(GET parts 0 command)
  list(GET parts 1 expected)
  set(named)
  list(LENGTH parts fields)
  if(fields GREATER 2)
    list(GET parts 2 named)
  endif()
  execute_process(COMMAND ${guard} sh -c "${command}" RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(FIND "${out}" "${reported}${named}" at)
  if(NOT code STREQUAL expected)
    message(SEND_ERROR "the guard on `${command}`: exit code ${code}, expected ${expected}\n${out}")
    math(EXPR failures "${failures} + 1")
  elseif(named AND at EQUAL -1)
    message(SEND_ERROR "the guard on `${command}` does not name the report \"${named}\"\n${out}")
    math(EXPR failures "${failures} + 1")
  endif()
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
