# kestrune_platform_sources(<out-var> <dir>): the sources of one folder for this build.
# Shared sources have no suffix; platform variants carry the suffix of their platform and
# only this platform's variants are built.
function(kestrune_platform_sources out dir)
  file(GLOB all CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  set(result)
  foreach(f ${all})
    get_filename_component(n ${f} NAME_WE)
    if(n MATCHES "_p_win|_osx|_p_android|_p_mac")
      continue()
    endif()
    list(APPEND result ${f})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()
