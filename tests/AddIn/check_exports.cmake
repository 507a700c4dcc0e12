# The platform resolves the entry points by name (EXPECTED, sorted; the Linux four by default);
# nothing else may be exported, so that the component's own copies of its libraries never meet
# those of the host process.
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(names)
foreach(line ${lines})
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] +" "" name "${line}")
  list(APPEND names ${name})
endforeach()
list(SORT names)
if(DEFINED EXPECTED)
  set(expected ${EXPECTED})
else()
  set(expected DestroyObject GetClassNames GetClassObject SetPlatformCapabilities)
endif()
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "exported: ${names}\nexpected: ${expected}")
endif()
