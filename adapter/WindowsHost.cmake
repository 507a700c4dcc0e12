# The Windows native-messaging host: KestruneChrWin32 (32-bit, Native API components) as
# delivered, and in the 64-bit build its twins for the tests under wine, one per add-in kind.

# Debian ships jsoncpp for Linux only: built here from its Debian source package. utf8cpp is
# header-only and joins boost in the folder of system header links.
kestrune_debian_source(libjsoncpp jsoncpp_source)
add_library(jsoncpp_static STATIC
  ${jsoncpp_source}/src/lib_json/json_reader.cpp
  ${jsoncpp_source}/src/lib_json/json_value.cpp
  ${jsoncpp_source}/src/lib_json/json_writer.cpp)
target_include_directories(jsoncpp_static SYSTEM PUBLIC ${jsoncpp_source}/include)
file(CREATE_LINK /usr/include/utf8.h ${kestrune_system_headers}/utf8.h SYMBOLIC)
file(CREATE_LINK /usr/include/utf8 ${kestrune_system_headers}/utf8 SYMBOLIC)

kestrune_platform_sources(sources ${CMAKE_CURRENT_SOURCE_DIR})
# The add-in service is compiled per host: the kind of add-in it loads is fixed at build time.
list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp ${CMAKE_CURRENT_SOURCE_DIR}/AddInServiceEx.cpp)
set(com ${CMAKE_CURRENT_SOURCE_DIR}/com)
add_library(adapter STATIC ${sources} ${com}/ComModule.cpp ${com}/AppDispatch.cpp ${com}/InprocClass.cpp)
target_include_directories(adapter PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${com} ${CMAKE_SOURCE_DIR}/NativeAPI/player)
target_link_libraries(adapter PUBLIC jsoncpp_static kestrune::boost_headers Threads::Threads
                      ole32 oleaut32 uuid advapi32 user32)
# asio's Windows headers; windows.h without winsock.h, which asio replaces.
target_compile_definitions(adapter PUBLIC _WIN32_WINNT=0x0601 WIN32_LEAN_AND_MEAN)
target_link_libraries(adapter PUBLIC ws2_32 mswsock)

# adapter_kind<N>: the add-in service of a host that loads add-ins of kind N.
function(kestrune_adapter_kind kind)
  if(NOT TARGET adapter_kind${kind})
    add_library(adapter_kind${kind} STATIC ${CMAKE_CURRENT_SOURCE_DIR}/AddInServiceEx.cpp)
    target_compile_definitions(adapter_kind${kind} PUBLIC KESTRUNE_TYPE_COMPONENT=${kind})
    target_link_libraries(adapter_kind${kind} PUBLIC adapter)
  endif()
endfunction()

function(kestrune_windows_host target kind)
  kestrune_adapter_kind(${kind})
  add_executable(${target} ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
  target_link_libraries(${target} PRIVATE adapter_kind${kind})
endfunction()

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  kestrune_windows_host(KestruneChrWin32 2)
  kestrune_install_deliverable(KestruneChrWin32)
elseif(BUILD_TESTING AND NOT KESTRUNE_LIBRARY_ONLY)
  # Test builds: the 64-bit twin loads the 64-bit component beside it; the COM kind is what a
  # host built for COM add-ins does.
  kestrune_windows_host(KestruneChrWin64Native 2)
  kestrune_windows_host(KestruneChrWin64Com 1)
endif()
