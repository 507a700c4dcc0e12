# kestrune_debian_source(<package> <out-var>): the folder holding the unpacked Debian source
# package <package>, fetched at configure time by scripts/fetch-debian-source.sh. The folder is
# shared by every build configuration of this tree, so each package is fetched once.
set(KESTRUNE_DEBIAN_SOURCES ${CMAKE_SOURCE_DIR}/build/debian-src CACHE PATH
    "Where Debian source packages are unpacked for the builds of this tree")

function(kestrune_debian_source package out)
  set(dest ${KESTRUNE_DEBIAN_SOURCES}/${package})
  execute_process(
    COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/fetch-debian-source.sh ${package} ${dest}
    RESULT_VARIABLE rc OUTPUT_VARIABLE fetched ERROR_VARIABLE errors
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "Fetching the Debian source package ${package} failed:\n${errors}")
  endif()
  message(STATUS "Debian source package: ${fetched}")
  set(${out} ${dest} PARENT_SCOPE)
endfunction()
