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

# GoogleTest from Debian's source package, built with this compiler.
if(BUILD_TESTING)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  add_library(GTest::gtest ALIAS gtest)
  add_library(GTest::gtest_main ALIAS gtest_main)
  add_library(GTest::gmock ALIAS gmock)
  add_library(GTest::gmock_main ALIAS gmock_main)
endif()

