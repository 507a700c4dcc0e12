# The libraries' sources are compiled a few at a time in one translation unit each: most of
# their compile time is the same headers and the same inline code, done once per source
# otherwise. -DKESTRUNE_UNITY_BUILD=OFF compiles every source alone.
option(KESTRUNE_UNITY_BUILD "Compile the libraries' sources a few to a translation unit" ON)

# Sources that stay alone, wherever a library takes them:
# - the kernel's termios cannot share a unit with the C library's;
# - the X back end's names (Picture, Status, None) clash with the frame's;
# - programs that put a definition of their own in place of one of these sources' (tests link
#   the keyboard queue service's common half with a back end of their own, benchmarks give the
#   JVM runner's entry point) need it to stay an archive member of its own.
set(KESTRUNE_UNITY_ALONE
  "/PSerialLine_lin\\.cpp$"
  "/nuklear_xlib_p_lin_x11\\.cpp$"
  "/PKeyboardIOQueueService[^/]*\\.cpp$"
  "/JvmRunner\\.cpp$")

include(${CMAKE_CURRENT_LIST_DIR}/Targets.cmake)

# A type of a source's unnamed namespace used in one of its classes is no fault of a header when
# the source is compiled inside a unity unit, though GCC then warns of it as of a header's.
function(kestrune_unity_warnings target)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANG_AND_ID:CXX,GNU>:-Wno-subobject-linkage>)
endfunction()

function(kestrune_unity_libraries)
  kestrune_all_targets(targets ${CMAKE_SOURCE_DIR})
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(NOT type STREQUAL "STATIC_LIBRARY" AND NOT type STREQUAL "OBJECT_LIBRARY")
      continue()
    endif()
    set_property(TARGET ${t} PROPERTY UNITY_BUILD ON)
    kestrune_unity_warnings(${t})
    kestrune_absolute_sources(sources ${t})
    foreach(s ${sources})
      foreach(pattern ${KESTRUNE_UNITY_ALONE})
        if(s MATCHES "${pattern}")
          set_source_files_properties(${s} TARGET_DIRECTORY ${t} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
      endforeach()
    endforeach()
  endforeach()
endfunction()
if(KESTRUNE_UNITY_BUILD)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL kestrune_unity_libraries)
endif()
