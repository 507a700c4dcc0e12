# kestrune_add_test(<source> LIBS <libs...> [THREADS] [SOURCES <extra...>] [PROPERTIES <name value>...])
# One executable per test source; THREADS labels it for the ThreadSanitizer run; PROPERTIES
# are set on each of its tests.
function(kestrune_add_test src)
  cmake_parse_arguments(T "THREADS" "" "LIBS;SOURCES;PROPERTIES" ${ARGN})
  if(KESTRUNE_SANITIZE STREQUAL "tsan" AND KESTRUNE_TSAN_ONLY_THREADED AND NOT T_THREADS)
    return()
  endif()
  get_filename_component(name ${src} NAME_WE)
  get_filename_component(dir ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(target ${dir}_${name})
  add_executable(${target} ${src} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE ${T_LIBS} GTest::gmock_main GTest::gmock Threads::Threads)
  # One label only: gtest_discover_tests flattens a list, so a second label would be read as a
  # property name. "-L threads" and "-L <dir>" both match "<dir>-threads" as regular expressions.
  set(labels ${dir})
  if(T_THREADS)
    set(labels ${dir}-threads)
  endif()
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS "${labels}" DISCOVERY_TIMEOUT 60 ${T_PROPERTIES})
endfunction()

# kestrune_add_tests(LIBS <libs...> [THREADED <sources that use threads...>])
# Every *_test.cpp of the current folder; the ones listed in THREADED also run under TSan.
function(kestrune_add_tests)
  cmake_parse_arguments(T "" "" "LIBS;THREADED;EXCLUDE" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(t ${tests})
    get_filename_component(n ${t} NAME)
    if(n IN_LIST T_EXCLUDE)
      continue()
    endif()
    if(n IN_LIST T_THREADED)
      kestrune_add_test(${t} LIBS ${T_LIBS} THREADS)
    else()
      kestrune_add_test(${t} LIBS ${T_LIBS})
    endif()
  endforeach()
endfunction()
