# Checks a bundle folder as the platform reads it: Contents/Info.plist names the executable
# (the folder's name) under CFBundleExecutable and the identifier under CFBundleIdentifier, and
# the executable lies in Contents/MacOS/. With PLUGIN given, the built-in plug-ins folder holds a
# bundle of that name with its executable. With MIME_TYPE given, the bundle is a browser plug-in
# as browsers find one without loading it: package type BRPL, WebPluginName and
# WebPluginDescription, and that MIME type first among WebPluginMIMETypes.
# Arguments: -DBUNDLE=<folder> -DIDENTIFIER=<identifier> [-DPLUGIN=<name>]
#            [-DMIME_TYPE=<type> -DPLUGIN_NAME=<name> -DPLUGIN_DESCRIPTION=<text>]
cmake_minimum_required(VERSION 3.25)

function(plist_string out bundle key)
  file(READ ${bundle}/Contents/Info.plist text)
  if(NOT text MATCHES "<key>${key}</key>[ \t\r\n]*<string>([^<]*)</string>")
    message(FATAL_ERROR "${bundle}/Contents/Info.plist has no string ${key}")
  endif()
  set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

function(check_bundle bundle)
  get_filename_component(name ${bundle} NAME)
  plist_string(executable ${bundle} CFBundleExecutable)
  if(NOT executable STREQUAL name)
    message(FATAL_ERROR "${bundle}: CFBundleExecutable is '${executable}', not '${name}'")
  endif()
  if(NOT EXISTS ${bundle}/Contents/MacOS/${executable} OR IS_DIRECTORY ${bundle}/Contents/MacOS/${executable})
    message(FATAL_ERROR "${bundle}: no executable Contents/MacOS/${executable}")
  endif()
endfunction()

check_bundle(${BUNDLE})
plist_string(identifier ${BUNDLE} CFBundleIdentifier)
if(NOT identifier STREQUAL IDENTIFIER)
  message(FATAL_ERROR "${BUNDLE}: CFBundleIdentifier is '${identifier}', not '${IDENTIFIER}'")
endif()
if(PLUGIN)
  check_bundle(${BUNDLE}/Contents/PlugIns/${PLUGIN})
endif()
if(MIME_TYPE)
  foreach(key_value "CFBundlePackageType;BRPL" "WebPluginName;${PLUGIN_NAME}"
                    "WebPluginDescription;${PLUGIN_DESCRIPTION}")
    list(GET key_value 0 key)
    list(GET key_value 1 expected)
    plist_string(value ${BUNDLE} ${key})
    if(NOT value STREQUAL expected)
      message(FATAL_ERROR "${BUNDLE}: ${key} is '${value}', not '${expected}'")
    endif()
  endforeach()
  file(READ ${BUNDLE}/Contents/Info.plist text)
  set(space "[ \t\r\n]*")
  if(NOT text MATCHES "<key>WebPluginMIMETypes</key>${space}<dict>${space}<key>([^<]*)</key>${space}<dict>")
    message(FATAL_ERROR "${BUNDLE}/Contents/Info.plist declares no MIME type under WebPluginMIMETypes")
  endif()
  if(NOT CMAKE_MATCH_1 STREQUAL MIME_TYPE)
    message(FATAL_ERROR "${BUNDLE}: the MIME type declared is '${CMAKE_MATCH_1}', not '${MIME_TYPE}'")
  endif()
endif()
