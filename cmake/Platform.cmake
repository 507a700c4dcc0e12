# Source selection per build.
#
# A folder holds one shared source per class (no suffix) and its platform variants, whose
# names end in a platform suffix: "_p_<platform>..." (_p_lin, _p_lin_x11, _p_win, _p_win_gdi,
# _p_android, _p_queued, ...), "_p", "_osx" or "_lin". A build takes the shared sources and
# every variant whose suffix is one of its own suffixes or begins with one of its "_p_<x>"
# suffixes followed by "_" (_p_lin takes _p_lin_x11; _p takes nothing but _p).
# Objective-C++ sources (.mm) are taken by the macOS build only.
#
# Builds: Linux, macOS, Windows, Android. Their suffixes (_p_queued: keyboards read through the
# keyboard queue service; _p: the macOS event tap):
set(KESTRUNE_SUFFIXES_Linux _p_lin _lin)
set(KESTRUNE_SUFFIXES_macOS _osx _p _p_queued)
set(KESTRUNE_SUFFIXES_Windows _p_win _p_queued)
set(KESTRUNE_SUFFIXES_Android _p_android _p_queued)
# Fallback suffixes (matched exactly): a build takes such a variant only when it takes no
# variant of its own for the same class (a POSIX body serves macOS, and Android until an
# Android twin replaces it; _p_lin_x11 is X11, not POSIX, and stays out).
set(KESTRUNE_FALLBACK_SUFFIXES_macOS _p_lin)
set(KESTRUNE_FALLBACK_SUFFIXES_Android _p_lin)
# The definition that marks a build wherever its sources are compiled: on its own machine and
# in the tests here, where the platform's own macros (__APPLE__) are never defined.
set(KESTRUNE_DEFINITION_macOS KESTRUNE_MACOS)
# Not __ANDROID__: defining that on glibc changes boost.thread's header configuration against
# Debian's built library.
set(KESTRUNE_DEFINITION_Android KESTRUNE_ANDROID)

# The flavour of a build on this Linux machine: "android" builds the Android sources for it
# against the JDK's JNI, so that they run inside a desktop JVM; "macos" builds the macOS sources
# over our stand-ins for its frameworks (standins/macos), as ELF files under the macOS names.
set(KESTRUNE_PLATFORM "linux" CACHE STRING "Build flavour on Linux: linux, android or macos")
set_property(CACHE KESTRUNE_PLATFORM PROPERTY STRINGS linux android macos)
if(NOT KESTRUNE_PLATFORM MATCHES "^(linux|android|macos)$")
  message(FATAL_ERROR "KESTRUNE_PLATFORM must be linux, android or macos, not ${KESTRUNE_PLATFORM}")
endif()

# kestrune_build_of_this_machine(<out-var>): the build CMake is configured for.
function(kestrune_build_of_this_machine out)
  if(CMAKE_SYSTEM_NAME STREQUAL "Darwin" OR KESTRUNE_PLATFORM STREQUAL "macos")
    set(${out} macOS PARENT_SCOPE)
  elseif(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    set(${out} Windows PARENT_SCOPE)
  elseif(CMAKE_SYSTEM_NAME STREQUAL "Android" OR KESTRUNE_PLATFORM STREQUAL "android")
    set(${out} Android PARENT_SCOPE)
  else()
    set(${out} Linux PARENT_SCOPE)
  endif()
endfunction()

# kestrune_split_variant(<base-var> <suffix-var> <file>): the class part of a source name and its
# platform suffix (empty for a shared source).
function(kestrune_split_variant base_out suffix_out file)
  get_filename_component(n ${file} NAME_WE)
  # "_p_" first: "_lin" alone would also match the end of "_p_lin".
  if(n MATCHES "^(.+)(_p_[A-Za-z0-9_]+)$")
    set(${base_out} ${CMAKE_MATCH_1} PARENT_SCOPE)
    set(${suffix_out} ${CMAKE_MATCH_2} PARENT_SCOPE)
  elseif(n MATCHES "^(.+)(_osx|_lin|_p)$")
    set(${base_out} ${CMAKE_MATCH_1} PARENT_SCOPE)
    set(${suffix_out} ${CMAKE_MATCH_2} PARENT_SCOPE)
  else()
    set(${base_out} ${n} PARENT_SCOPE)
    set(${suffix_out} "" PARENT_SCOPE)
  endif()
endfunction()

# True in <out-var> when <suffix> is one of <suffixes...> or begins with one of their
# "_p_<x>" forms and "_".
function(kestrune_suffix_in out suffix)
  foreach(s ${ARGN})
    if(suffix STREQUAL s OR (s MATCHES "^_p_" AND suffix MATCHES "^${s}_"))
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# kestrune_select_sources(<out-var> <build> <files...>): the files <build> compiles, in the
# order given.
function(kestrune_select_sources out build)
  if(NOT DEFINED KESTRUNE_SUFFIXES_${build})
    message(FATAL_ERROR "Unknown build '${build}': Linux, macOS, Windows or Android")
  endif()
  set(own)
  set(fallback)
  set(owned_bases)
  foreach(f ${ARGN})
    get_filename_component(ext ${f} LAST_EXT)
    if(ext STREQUAL ".mm" AND NOT build STREQUAL "macOS")
      continue()
    endif()
    kestrune_split_variant(base suffix ${f})
    kestrune_suffix_in(is_own "${suffix}" ${KESTRUNE_SUFFIXES_${build}})
    if(suffix STREQUAL "" OR is_own)
      list(APPEND own ${f})
      if(NOT suffix STREQUAL "")
        list(APPEND owned_bases ${base})
      endif()
    elseif(NOT suffix STREQUAL "" AND suffix IN_LIST KESTRUNE_FALLBACK_SUFFIXES_${build})
      list(APPEND fallback ${f})
    endif()
  endforeach()
  set(result)
  foreach(f ${ARGN})
    if(f IN_LIST own)
      list(APPEND result ${f})
    elseif(f IN_LIST fallback)
      kestrune_split_variant(base suffix ${f})
      if(NOT base IN_LIST owned_bases)
        list(APPEND result ${f})
      endif()
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# The builds that show the dialogs. Sources named "...Dialog.cpp" or "...Dialogs.cpp" belong to
# them alone; a "...WithoutDialogs.cpp" source gives the other builds the same operations.
set(KESTRUNE_DIALOG_BUILDS Linux Windows)

# kestrune_build_sources(<out-var> <dir> <build>): the sources (.cpp, .c, .mm) of <dir> that
# <build> compiles.
function(kestrune_build_sources out dir build)
  file(GLOB all CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c ${dir}/*.mm)
  list(SORT all)
  set(kept)
  foreach(f ${all})
    get_filename_component(n ${f} NAME)
    if(n MATCHES "WithoutDialogs\\.cpp$")
      set(dialog_free TRUE)
    elseif(n MATCHES "Dialogs?(_[A-Za-z0-9_]+)?\\.cpp$")
      # A dialog source's platform variants ("...Dialogs_p_win.cpp") go with it.
      set(dialog_free FALSE)
    else()
      list(APPEND kept ${f})
      continue()
    endif()
    if(build IN_LIST KESTRUNE_DIALOG_BUILDS)
      if(NOT dialog_free)
        list(APPEND kept ${f})
      endif()
    elseif(dialog_free)
      list(APPEND kept ${f})
    endif()
  endforeach()
  set(all ${kept})
  kestrune_select_sources(result ${build} ${all})
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# kestrune_platform_sources(<out-var> <dir>): the sources of <dir> for this machine's build.
function(kestrune_platform_sources out dir)
  kestrune_build_of_this_machine(build)
  kestrune_build_sources(result ${dir} ${build})
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# kestrune_add_build_library(<target> <dir> <build> [LIBS <libs...>]): a static library of <dir>
# as <build> compiles it, for tests of another build's sources on this machine; marked with the
# build's definition. LIBS are linked publicly (the build's stand-in among them). Built only for
# the tests that link it.
function(kestrune_add_build_library target dir build)
  cmake_parse_arguments(B "" "" "LIBS" ${ARGN})
  kestrune_build_sources(sources ${dir} ${build})
  add_library(${target} STATIC EXCLUDE_FROM_ALL ${sources})
  target_include_directories(${target} PUBLIC ${dir})
  if(DEFINED KESTRUNE_DEFINITION_${build})
    target_compile_definitions(${target} PUBLIC ${KESTRUNE_DEFINITION_${build}})
  endif()
  target_link_libraries(${target} PUBLIC ${B_LIBS})
endfunction()

# This machine's build marks every source it compiles.
kestrune_build_of_this_machine(KESTRUNE_BUILD)
if(DEFINED KESTRUNE_DEFINITION_${KESTRUNE_BUILD})
  add_compile_definitions(${KESTRUNE_DEFINITION_${KESTRUNE_BUILD}})
endif()

# The component library's name: the Java application loads the Android one as
# "com_tovik_Kestrune"; the others carry their system and the pointer width.
if(KESTRUNE_BUILD STREQUAL "Android")
  set(KESTRUNE_COMPONENT com_tovik_Kestrune)
elseif(KESTRUNE_BUILD STREQUAL "macOS")
  set(KESTRUNE_COMPONENT KestruneNativeMac64_10_6_2_1)
elseif(KESTRUNE_BUILD STREQUAL "Windows" AND CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(KESTRUNE_COMPONENT KestruneNativeWin64_10_6_2_1)
elseif(KESTRUNE_BUILD STREQUAL "Windows")
  set(KESTRUNE_COMPONENT KestruneNativeWin32_10_6_2_1)
elseif(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(KESTRUNE_COMPONENT KestruneNativeLin32_10_6_2_1)
else()
  set(KESTRUNE_COMPONENT KestruneNativeLin64_10_6_2_1)
endif()
