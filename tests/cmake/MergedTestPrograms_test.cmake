# cmake -P with -DSOURCE=<source folder> -DWORK=<scratch folder>: a folder's test sources share
# one program, but a source that registers a global test environment gets a program of its own,
# whether it was added with one or an existing source was given one after the folder was read
# (the next build reads the folder again).
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/probe" "${WORK}/build")
file(WRITE "${WORK}/CMakeLists.txt" "
cmake_minimum_required(VERSION 3.25)
project(merged_test_programs CXX)
enable_testing()
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)
set(KESTRUNE_TEST_PCH OFF)
include(\"${SOURCE}/cmake/Platform.cmake\")
include(\"${SOURCE}/cmake/Tests.cmake\")
add_subdirectory(probe)
add_custom_target(nothing)
")
file(WRITE "${WORK}/probe/CMakeLists.txt" "kestrune_add_tests()\n")
set(plain "#include <gtest/gtest.h>\nTEST(Probe, Runs) {}\n")
set(environment "const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new ::testing::Environment);\n")
file(WRITE "${WORK}/probe/First_test.cpp" "${plain}")
file(WRITE "${WORK}/probe/Second_test.cpp" "${plain}")

execute_process(COMMAND ${CMAKE_COMMAND} -S "${WORK}" -B "${WORK}/build" -G Ninja RESULT_VARIABLE code
  OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "the scratch project does not configure:\n${out}")
endif()

# programs(<variable>): the test programs the build would make now, read after a build of nothing
# (which reads the project again where any of its inputs changed).
function(programs variable)
  execute_process(COMMAND ${CMAKE_COMMAND} --build "${WORK}/build" --target nothing RESULT_VARIABLE code
    OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "the scratch project does not build:\n${out}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build "${WORK}/build" -- -t targets all OUTPUT_VARIABLE listing)
  string(REGEX MATCHALL "(^|\n)probe_[A-Za-z_]+:" found "${listing}")
  list(TRANSFORM found REPLACE "[\n:]" "")
  list(SORT found)
  list(REMOVE_DUPLICATES found)
  set(${variable} "${found}" PARENT_SCOPE)
endfunction()

# step | programs after it (sorted)
set(steps
  "none|probe_tests"
  "add Third_test.cpp with an environment|probe_Third_test probe_tests"
  "give Second_test.cpp an environment|probe_Second_test probe_Third_test probe_tests")
set(failures 0)
foreach(step IN LISTS steps)
  string(REPLACE "|" ";" parts "${step}")
  list(GET parts 0 what)
  list(GET parts 1 expected)
  separate_arguments(expected UNIX_COMMAND "${expected}")
  if(what MATCHES "^add (.*) with")
    file(WRITE "${WORK}/probe/${CMAKE_MATCH_1}" "${plain}${environment}")
  elseif(what MATCHES "^give (.*) an")
    file(APPEND "${WORK}/probe/${CMAKE_MATCH_1}" "${environment}")
  endif()
  programs(found)
  if(NOT found STREQUAL expected)
    message(SEND_ERROR "after step \"${what}\": programs ${found}, expected ${expected}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures EQUAL 0)
  file(REMOVE_RECURSE "${WORK}")
  message(STATUS "every source with an environment had a program of its own")
endif()
