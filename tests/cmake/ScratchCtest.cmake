# Helpers of the checks that register probes in a project of their own and read ctest's verdicts.

# scratch_ctest(<folder> <CMakeLists.txt text> <variable>): configures the project in the folder
# (made anew) and runs its tests; the variable gets ctest's output.
function(scratch_ctest work text variable)
  file(REMOVE_RECURSE "${work}")
  file(MAKE_DIRECTORY "${work}/build")
  file(WRITE "${work}/CMakeLists.txt" "${text}")
  execute_process(COMMAND ${CMAKE_COMMAND} -S "${work}" -B "${work}/build" RESULT_VARIABLE code OUTPUT_VARIABLE out
    ERROR_VARIABLE out)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "the scratch project does not configure:\n${out}")
  endif()
  execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir "${work}/build" --timeout 120 OUTPUT_VARIABLE out
    ERROR_VARIABLE out)
  set(${variable} "${out}" PARENT_SCOPE)
endfunction()

# ctest_verdict(<ctest output> <test> <variable>): what ctest read the test as (Passed, Failed,
# Skipped, ...); empty where it did not run it.
function(ctest_verdict out test variable)
  string(REGEX REPLACE "[][.*+?^$()|\\\\]" "\\\\\\0" pattern "${test}")
  set(verdict)
  if(out MATCHES "Test +#[0-9]+: ${pattern} \\.+ *(\\*\\*\\*)?([A-Za-z]+)")
    set(verdict ${CMAKE_MATCH_2})
  endif()
  set(${variable} "${verdict}" PARENT_SCOPE)
endfunction()
