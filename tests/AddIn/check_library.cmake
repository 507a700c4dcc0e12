# Checks the component's file as users get it:
# - the platform resolves the entry points by name (EXPECTED, sorted; the Linux four by default);
#   nothing else may be exported, so that the component's own copies of its libraries never meet
#   those of the host process;
# - it needs no text relocations (hardened systems refuse to load such libraries);
# - with ALLOWED given: it needs no shared library outside ALLOWED, so that it loads on a machine
#   that has the platform and little else.
# Arguments: -DLIBRARY=<file> -DNM=<nm> -DREADELF=<readelf> [-DEXPECTED=<name;name...>]
#            [-DALLOWED=<name,name...>]
cmake_minimum_required(VERSION 3.25)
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

execute_process(COMMAND ${READELF} -d ${LIBRARY} OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${LIBRARY}")
endif()
if(dynamic MATCHES "TEXTREL")
  message(FATAL_ERROR "${LIBRARY} has text relocations: some code linked in is not position-independent")
endif()
if(DEFINED ALLOWED)
  string(REPLACE "," ";" ALLOWED "${ALLOWED}")
  string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" entries "${dynamic}")
  set(unexpected)
  foreach(entry ${entries})
    string(REGEX REPLACE ".*\\[(.+)\\]" "\\1" needed "${entry}")
    if(NOT needed IN_LIST ALLOWED)
      list(APPEND unexpected ${needed})
    endif()
  endforeach()
  if(unexpected)
    message(FATAL_ERROR "${LIBRARY} needs libraries a user's machine may lack: ${unexpected}\nallowed: ${ALLOWED}")
  endif()
endif()
