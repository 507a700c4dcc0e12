# Everything a user installs goes into one folder: the adapters load the component from their
# own folder.
set(KESTRUNE_INSTALL_DIR lib/kestrune)

# kestrune_install_deliverable(<target>): installs the target into KESTRUNE_INSTALL_DIR
# stripped, with its debug information beside it as <file>.debug, which debuggers find through
# the debug link the stripped file carries.
function(kestrune_install_deliverable target)
  install(TARGETS ${target}
    LIBRARY DESTINATION ${KESTRUNE_INSTALL_DIR}
    RUNTIME DESTINATION ${KESTRUNE_INSTALL_DIR})
  install(CODE "
    set(file \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${KESTRUNE_INSTALL_DIR}/$<TARGET_FILE_NAME:${target}>\")
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --only-keep-debug \"\${file}\" \"\${file}.debug\"
                    COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --strip-unneeded \"--add-gnu-debuglink=\${file}.debug\" \"\${file}\"
                    COMMAND_ERROR_IS_FATAL ANY)
  ")
endfunction()
