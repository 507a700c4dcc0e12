# The macOS sources compiled here: GCC's Objective-C++ for the .mm files (its runtime ABI is
# libobjc's; clang's is Apple's) over our own stand-in for the frameworks (standins/macos). The
# macos flavour links its deliverables against the stand-in; the Linux build tests the macOS
# sources over it.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  message(FATAL_ERROR "The macOS sources need GCC (g++ with gobjc++)")
endif()
set(CMAKE_OBJCXX_COMPILER ${CMAKE_CXX_COMPILER})
set(CMAKE_OBJCXX_STANDARD 17)
set(CMAKE_OBJCXX_STANDARD_REQUIRED ON)
set(CMAKE_OBJCXX_EXTENSIONS OFF)
enable_language(OBJCXX)
add_subdirectory(${CMAKE_SOURCE_DIR}/standins/macos ${CMAKE_BINARY_DIR}/standins/macos)

# kestrune_macos_bundle(<module target> <folder> <identifier> [PLUGIN_MIME_TYPE <type>
#                       PLUGIN_NAME <name> PLUGIN_DESCRIPTION <text>]): lays <folder> out as a
# macOS bundle around the module: Contents/Info.plist names the executable (the folder's name)
# and the identifier, and the module is linked as Contents/MacOS/<name>. With PLUGIN_MIME_TYPE
# the bundle is a browser plug-in: browsers take only bundles of the package type BRPL, and learn
# from its property list, without loading it, its name, its description and the MIME type a
# page creates it with. The target's property KESTRUNE_BUNDLE_DIR names the folder.
function(kestrune_macos_bundle target folder identifier)
  cmake_parse_arguments(ARG "" "PLUGIN_MIME_TYPE;PLUGIN_NAME;PLUGIN_DESCRIPTION" "" ${ARGN})
  get_filename_component(BUNDLE_EXECUTABLE ${folder} NAME)
  set(BUNDLE_IDENTIFIER ${identifier})
  set(BUNDLE_PACKAGE_TYPE BNDL)
  set(BUNDLE_MORE_KEYS "")
  if(ARG_PLUGIN_MIME_TYPE)
    set(BUNDLE_PACKAGE_TYPE BRPL)
    set(PLUGIN_MIME_TYPE ${ARG_PLUGIN_MIME_TYPE})
    set(PLUGIN_NAME ${ARG_PLUGIN_NAME})
    set(PLUGIN_DESCRIPTION ${ARG_PLUGIN_DESCRIPTION})
    set(keys_template ${CMAKE_SOURCE_DIR}/cmake/WebPluginKeys.plist.in)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${keys_template})
    file(READ ${keys_template} keys)
    string(CONFIGURE "${keys}" BUNDLE_MORE_KEYS @ONLY)
  endif()
  configure_file(${CMAKE_SOURCE_DIR}/cmake/BundleInfo.plist.in ${folder}/Contents/Info.plist @ONLY)
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX "" OUTPUT_NAME ${BUNDLE_EXECUTABLE}
    LIBRARY_OUTPUT_DIRECTORY ${folder}/Contents/MacOS
    KESTRUNE_BUNDLE_DIR ${folder})
endfunction()
