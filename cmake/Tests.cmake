# The main of every test program: a run whose tests skipped, none failing, exits with 77, which
# the registrations below read as a skip (SKIP_RETURN_CODE).
add_library(kestrune_test_main STATIC EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/../tests/support/TestMain.cpp)
target_link_libraries(kestrune_test_main PUBLIC GTest::gmock Threads::Threads)
# Every test program, in whatever folder, and the library builds of tests/: test code needs no
# optimizing (the sanitizer builds keep their -O1 for the tests' speed under them), and line
# tables keep stack traces readable.
if(KESTRUNE_SANITIZE)
  set(KESTRUNE_TEST_CODE_OPTIONS -O1 -g1)
else()
  set(KESTRUNE_TEST_CODE_OPTIONS -O0 -g1)
endif()
target_compile_options(kestrune_test_main INTERFACE ${KESTRUNE_TEST_CODE_OPTIONS})
# GoogleTest and the common standard headers, parsed once for every test program: a program of
# the same kind (an executable linked with the test main, so with the same -fPIE, -pthread and
# optimizing) reuses this one's precompiled header; one whose sources include GoogleMock reuses
# a second one that also holds it (loading a header costs every compile that takes it, used or
# not, and most test programs have no mocks). A program whose flags differ still builds, from
# the headers themselves; -Winvalid-pch then says so. At most 4 of the compiles that load one run
# at once (a job pool): measured on one machine, the header took a fifth off a test source's CPU
# time on 2 jobs, but with 8 compilers loading its 100 MB image at once it added a third.
# -DKESTRUNE_TEST_PCH=OFF builds without them.
option(KESTRUNE_TEST_PCH "Test programs share precompiled headers" ON)
if(KESTRUNE_TEST_PCH)
  set(common_headers
    <algorithm> <atomic> <chrono> <condition_variable> <cstring> <functional> <fstream> <map>
    <memory> <mutex> <set> <sstream> <string> <thread> <vector>)
  add_executable(kestrune_test_pch EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/../tests/support/TestPch.cpp)
  target_link_libraries(kestrune_test_pch PRIVATE kestrune_test_main)
  target_precompile_headers(kestrune_test_pch PRIVATE <gtest/gtest.h> ${common_headers})
  add_executable(kestrune_test_pch_gmock EXCLUDE_FROM_ALL
    ${CMAKE_CURRENT_LIST_DIR}/../tests/support/TestPch.cpp)
  target_link_libraries(kestrune_test_pch_gmock PRIVATE kestrune_test_main)
  target_precompile_headers(kestrune_test_pch_gmock PRIVATE
    <gtest/gtest.h> <gmock/gmock.h> ${common_headers})
endif()

# Given to every C++-only executable linked with the test main, once all folders are read.
include(${CMAKE_CURRENT_LIST_DIR}/Targets.cmake)
function(kestrune_share_test_pch)
  kestrune_all_targets(targets ${CMAKE_SOURCE_DIR})
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    get_target_property(libs ${t} LINK_LIBRARIES)
    if(NOT type STREQUAL "EXECUTABLE" OR t MATCHES "^kestrune_test_pch"
       OR NOT "kestrune_test_main" IN_LIST libs)
      continue()
    endif()
    kestrune_absolute_sources(sources ${t})
    set(cxx_only TRUE)
    set(pch kestrune_test_pch)
    foreach(s ${sources})
      if(NOT s MATCHES "\\.(cpp|h|hpp)$")
        set(cxx_only FALSE)
        break()
      endif()
      set(mocks)
      if(EXISTS ${s})
        file(STRINGS ${s} mocks REGEX "#include <gmock/gmock\\.h>")
      endif()
      if(mocks)
        set(pch kestrune_test_pch_gmock)
      endif()
    endforeach()
    if(cxx_only)
      target_precompile_headers(${t} REUSE_FROM ${pch})
      target_compile_options(${t} PRIVATE -Winvalid-pch)
      set_property(TARGET ${t} PROPERTY JOB_POOL_COMPILE kestrune_test_pch_compile)
    endif()
  endforeach()
endfunction()
if(KESTRUNE_TEST_PCH)
  set_property(GLOBAL APPEND PROPERTY JOB_POOLS kestrune_test_pch_compile=4)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL kestrune_share_test_pch)
endif()

# kestrune_add_test(<source> LIBS <libs...> [THREADS] [COM_PAIR] [SOURCES <extra...>]
#                   [PROGRAM <name>] [PROPERTIES <name value>...])
# One executable per test source, <folder>_<source name> unless PROGRAM names it; THREADS labels
# it for the ThreadSanitizer run; COM_PAIR (Windows) gives it the wine session's null-modem
# cables; PROPERTIES are set on each of its tests.
function(kestrune_add_test src)
  cmake_parse_arguments(T "THREADS;COM_PAIR" "PROGRAM" "LIBS;SOURCES;PROPERTIES" ${ARGN})
  if(KESTRUNE_SANITIZE STREQUAL "tsan" AND KESTRUNE_TSAN_ONLY_THREADED AND NOT T_THREADS)
    return()
  endif()
  get_filename_component(name ${src} NAME_WE)
  get_filename_component(dir ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(target ${dir}_${name})
  if(T_PROGRAM)
    set(target ${T_PROGRAM})
  endif()
  add_executable(${target} ${src} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE ${T_LIBS} kestrune_test_main Threads::Threads)
  # One label only: gtest_discover_tests flattens a list, so a second label would be read as a
  # property name. "-L threads" and "-L <dir>" both match "<dir>-threads" as regular expressions.
  set(labels ${dir})
  if(T_THREADS)
    set(labels ${dir}-threads)
  endif()
  if(WIN32)
    # One test per program under wine: each wine process takes a few tenths of a second to
    # start, which a test per case would pay hundreds of times.
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES LABELS "${labels}" SKIP_RETURN_CODE 77
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} ${T_PROPERTIES})
    if(T_COM_PAIR)
      kestrune_com_pair_test(${target} ${target})
    endif()
  else()
    kestrune_discover_tests(${target} PROPERTIES LABELS "${labels}" ${T_PROPERTIES})
  endif()
endfunction()

# GoogleTest's module registers each test it finds as skipped whenever its output shows
# "[  SKIPPED ]", and ctest lets that pattern win over the exit code: a program whose test skipped
# and whose exit then failed (a leak or a race reported at exit, an error in a static destructor)
# would pass for a skip. The test main says skip by its exit code, so the tests found go without
# the pattern: the module's discovery runs through a script of ours that takes it out.
include(GoogleTest)
set(KESTRUNE_GOOGLETEST_DISCOVERY ${_GOOGLETEST_DISCOVER_TESTS_SCRIPT})
configure_file(${CMAKE_CURRENT_LIST_DIR}/DiscoveredTests.cmake.in ${CMAKE_BINARY_DIR}/DiscoveredTests.cmake @ONLY)

# kestrune_discover_tests(<target> [PREFIX <prefix>] [FILTER <gtest filter>]
#                         [PROPERTIES <name value>...])
# A ctest test for each test of a program linked with the test main, found as ctest starts, and
# skipped when the program exits with the skip code. FILTER keeps the tests it matches: a program
# whose tests need other properties is found once per group, each group with its filter.
function(kestrune_discover_tests target)
  cmake_parse_arguments(T "" "PREFIX;FILTER" "PROPERTIES" ${ARGN})
  set(_GOOGLETEST_DISCOVER_TESTS_SCRIPT ${CMAKE_BINARY_DIR}/DiscoveredTests.cmake)
  set(filter)
  if(T_FILTER)
    set(filter TEST_FILTER "${T_FILTER}")
  endif()
  # PROPERTIES last: any keyword after it would end the list and drop the caller's properties.
  gtest_discover_tests(${target} TEST_PREFIX "${T_PREFIX}" DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} ${filter}
    PROPERTIES SKIP_RETURN_CODE 77 ${T_PROPERTIES})
endfunction()

# kestrune_add_test_program(<program> SOURCES <sources...> LIBS <libs...> [THREADS]
#                           [PROPERTIES <name value>...])
# One test program of several test sources, compiled a few to a translation unit (the option
# KESTRUNE_UNITY_BUILD): ctest runs every test in a process of its own all the same, and a
# program per source paid the test headers and a link each. A source that would change the
# others' process stays a program of its own: one that registers a global test environment (an
# Xvfb, a /dev of its own), or that takes a library function's place (it reaches the real one
# with RTLD_NEXT). The folder is read again when a shared source changes, so one that comes to
# do so leaves the program at the next build. Under wine, where every program is one test, each
# source stays a program of its own. kestrune_test_program(<out> <source name>) names the
# program that holds a source.
function(kestrune_add_test_program program)
  cmake_parse_arguments(T "THREADS" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  set(options LIBS ${T_LIBS} PROPERTIES ${T_PROPERTIES})
  if(T_THREADS)
    list(PREPEND options THREADS)
  endif()
  set(shared)
  foreach(s ${T_SOURCES})
    get_filename_component(path ${s} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    set(own_process WIN32)
    if(NOT WIN32)
      file(STRINGS ${path} own_process REGEX "AddGlobalTestEnvironment|addOwnDevEnvironment|RTLD_NEXT")
    endif()
    if(own_process)
      kestrune_add_test(${path} ${options})
    else()
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
      list(APPEND shared ${path})
    endif()
  endforeach()
  if(NOT shared)
    return()
  endif()
  list(POP_FRONT shared first)
  kestrune_add_test(${first} SOURCES ${shared} PROGRAM ${program} ${options})
  list(PREPEND shared ${first})
  if(TARGET ${program})
    set_property(TARGET ${program} PROPERTY UNITY_BUILD ${KESTRUNE_UNITY_BUILD})
    if(KESTRUNE_UNITY_BUILD)
      kestrune_unity_warnings(${program})
    endif()
  endif()
  get_filename_component(dir ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  foreach(s ${shared})
    get_filename_component(n ${s} NAME_WE)
    set_property(GLOBAL PROPERTY KESTRUNE_TEST_PROGRAM_${dir}_${n} ${program})
  endforeach()
endfunction()

function(kestrune_test_program out name)
  get_filename_component(dir ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  get_property(program GLOBAL PROPERTY KESTRUNE_TEST_PROGRAM_${dir}_${name})
  if(NOT program)
    set(program ${dir}_${name})
  endif()
  set(${out} ${program} PARENT_SCOPE)
endfunction()

# kestrune_add_tests(LIBS <libs...> [THREADED <sources...>] [EXCLUDE <sources...>]
#                    [LINUX_ONLY <sources...>])
# Every *_test.cpp of the current folder; the ones listed in THREADED also run under TSan.
# Tests of one build's bodies carry its suffix (PSerialPort_p_win_test.cpp) and are built by that
# build alone; LINUX_ONLY names tests without suffix that need Linux (ptys, X11, syslog, iconv).
# The folder's sources form one program, <folder>_tests, and those in THREADED a second,
# <folder>_threads_tests (kestrune_add_test_program, which keeps out those that would change the
# others' process).
function(kestrune_add_tests)
  cmake_parse_arguments(T "" "" "LIBS;THREADED;EXCLUDE;LINUX_ONLY" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  get_filename_component(dir ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(plain)
  set(threaded)
  foreach(t ${tests})
    get_filename_component(n ${t} NAME)
    if(n IN_LIST T_EXCLUDE OR (WIN32 AND n IN_LIST T_LINUX_ONLY))
      continue()
    endif()
    kestrune_split_variant(base suffix ${t})
    kestrune_suffix_in(own "${suffix}" ${KESTRUNE_SUFFIXES_${KESTRUNE_BUILD}})
    if(NOT suffix STREQUAL "" AND NOT own)
      continue()
    endif()
    if(n IN_LIST T_THREADED)
      list(APPEND threaded ${t})
    else()
      list(APPEND plain ${t})
    endif()
  endforeach()
  kestrune_add_test_program(${dir}_tests SOURCES ${plain} LIBS ${T_LIBS})
  kestrune_add_test_program(${dir}_threads_tests THREADS SOURCES ${threaded} LIBS ${T_LIBS})
endfunction()
