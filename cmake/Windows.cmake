# Dependencies of the mingw-w64 builds. Debian ships its libraries for Linux only: header-only
# parts come through a folder of symlinks (never -I/usr/include, whose glibc headers would
# shadow mingw's), compiled ones are built here from source.

# kestrune::boost_headers: Boost's header-only libraries.
set(kestrune_system_headers ${CMAKE_BINARY_DIR}/system-headers)
file(MAKE_DIRECTORY ${kestrune_system_headers})
file(CREATE_LINK /usr/include/boost ${kestrune_system_headers}/boost SYMBOLIC)
add_library(kestrune_boost_headers INTERFACE)
target_include_directories(kestrune_boost_headers SYSTEM INTERFACE ${kestrune_system_headers})
add_library(kestrune::boost_headers ALIAS kestrune_boost_headers)

if(BUILD_TESTING AND NOT KESTRUNE_LIBRARY_ONLY)
  # GoogleTest from Debian's sources, built with this compiler (it names its GTest:: targets).
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

  # Wine's serial wait needs modem lines, which the session's pty cables lack: a library of the
  # build machine, preloaded into wine, answers for them.
  find_program(KESTRUNE_HOST_CC NAMES cc gcc REQUIRED)
  set(KESTRUNE_MODEMLINES ${CMAKE_BINARY_DIR}/libkestrune_modemlines.so)
  set(modemlines_source ${CMAKE_SOURCE_DIR}/tests/support/modemlines_preload.c)
  add_custom_command(OUTPUT ${KESTRUNE_MODEMLINES}
    COMMAND ${KESTRUNE_HOST_CC} -shared -fPIC -O2 -Wall -Wextra -Werror
            -o ${KESTRUNE_MODEMLINES} ${modemlines_source} -ldl
    DEPENDS ${modemlines_source} VERBATIM)
  add_custom_target(kestrune_modemlines DEPENDS ${KESTRUNE_MODEMLINES})
endif()

# kestrune_com_pair_test(<test> <target>): the test uses the null-modem cables of the wine
# session (scripts/wine-session.sh, KESTRUNE_WINE_COM_PAIRS). Such tests run one at a time under
# the resource lock "COM1", with the modem-line library preloaded into wine.
function(kestrune_com_pair_test test target)
  set_tests_properties(${test} PROPERTIES RESOURCE_LOCK COM1
    ENVIRONMENT "LD_PRELOAD=${KESTRUNE_MODEMLINES}")
  add_dependencies(${target} kestrune_modemlines)
endfunction()
