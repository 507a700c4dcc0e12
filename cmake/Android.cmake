# The android flavour: the JDK's JNI headers, javac for the Java side, and tests that run inside a
# JVM. OpenJDK 17 is pinned: another JDK may be installed, and FindJNI finds none without it.
set(KESTRUNE_JAVA_HOME "/usr/lib/jvm/java-17-openjdk-amd64" CACHE PATH "JDK of the android flavour")
set(ENV{JAVA_HOME} ${KESTRUNE_JAVA_HOME})
set(JAVA_HOME ${KESTRUNE_JAVA_HOME})
# Without components FindJNI also wants libjawt, which the headless JDK lacks.
find_package(JNI REQUIRED COMPONENTS JVM)
find_package(Java 17 REQUIRED COMPONENTS Runtime Development)

# The JNI headers alone: on Android the VM hands itself to the library, nothing links it.
add_library(kestrune_jni INTERFACE)
target_include_directories(kestrune_jni SYSTEM INTERFACE ${JAVA_INCLUDE_PATH} ${JAVA_INCLUDE_PATH2})

# kestrune_add_java_classes(<target> <sources...> [CLASSPATH <class targets...>])
# Compiles the sources into the folder ${CMAKE_CURRENT_BINARY_DIR}/<target> (the target's
# JAVA_CLASSES_DIR property).
function(kestrune_add_java_classes target)
  cmake_parse_arguments(J "" "" "CLASSPATH" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target})
  set(classpath)
  set(depends)
  foreach(t ${J_CLASSPATH})
    get_target_property(dir ${t} JAVA_CLASSES_DIR)
    list(APPEND classpath ${dir})
    list(APPEND depends ${t} ${dir}.stamp)
  endforeach()
  set(cp_args)
  if(classpath)
    string(JOIN ":" cp ${classpath})
    set(cp_args -cp ${cp})
  endif()
  add_custom_command(OUTPUT ${out}.stamp
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${out}
    COMMAND ${Java_JAVAC_EXECUTABLE} -encoding UTF-8 -Xlint:all -Werror -d ${out} ${cp_args}
            ${J_UNPARSED_ARGUMENTS}
    COMMAND ${CMAKE_COMMAND} -E touch ${out}.stamp
    DEPENDS ${J_UNPARSED_ARGUMENTS} ${depends}
    COMMENT "javac ${target}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${out}.stamp)
  set_target_properties(${target} PROPERTIES JAVA_CLASSES_DIR ${out})
endfunction()

# kestrune_add_jvm_library(<name> SOURCES <...> [LIBS <...>] [WHOLE <static libraries...>])
# A test library for the launcher (tests/android), whose tests run on the launcher's thread. WHOLE
# libraries are linked whole, so that the VM finds every native entry in them.
function(kestrune_add_jvm_library name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;WHOLE" ${ARGN})
  add_library(${name} SHARED ${T_SOURCES})
  target_link_libraries(${name} PRIVATE jvmtest ${T_WHOLE} ${T_LIBS})
  foreach(w jvmtest ${T_WHOLE})
    target_link_options(${name} PRIVATE LINKER:--whole-archive $<TARGET_FILE:${w}> LINKER:--no-whole-archive)
  endforeach()
endfunction()

# kestrune_add_jvm_test(<name> SOURCES <...> [LIBS <...>] [WHOLE <static libraries...>]
#                       [LOAD <shared libraries...>] CLASSES <java class targets...>)
# A test library run inside a JVM by the launcher: the class folders form the application's class
# loader, the LOAD libraries are loaded through it first (a component before the tests that drive
# it), then the test library.
function(kestrune_add_jvm_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;WHOLE;LOAD;CLASSES" ${ARGN})
  kestrune_add_jvm_library(${name} SOURCES ${T_SOURCES} LIBS ${T_LIBS} WHOLE ${T_WHOLE})
  kestrune_add_jvm_run(${name} LIBRARY ${name} LOAD ${T_LOAD} CLASSES ${T_CLASSES})
endfunction()

# kestrune_jvm_command(<variable> LIBRARY <test library> [LOAD <...>] CLASSES <...>)
# The launcher's command that runs a test library, with its own class path (the first folder that
# has a class wins); the test arguments follow it. The JVM runs under the guard
# (tests/android/support/JvmGuard.cpp), which fails a run whose JVM reported a misuse of JNI.
function(kestrune_jvm_command variable)
  cmake_parse_arguments(T "" "LIBRARY" "LOAD;CLASSES" ${ARGN})
  set(classpath)
  foreach(c ${T_CLASSES})
    get_target_property(dir ${c} JAVA_CLASSES_DIR)
    list(APPEND classpath ${dir})
    add_dependencies(${T_LIBRARY} ${c})
  endforeach()
  string(JOIN ":" classpath ${classpath})
  set(loads)
  foreach(l ${T_LOAD})
    list(APPEND loads --load $<TARGET_FILE:${l}>)
    add_dependencies(${T_LIBRARY} ${l})
  endforeach()
  get_target_property(launcher kestrune_jvm_launcher JAVA_CLASSES_DIR)
  add_dependencies(${T_LIBRARY} kestrune_jvm_launcher kestrune_jvm_guard)
  set(${variable} $<TARGET_FILE:kestrune_jvm_guard> ${Java_JAVA_EXECUTABLE} -Xcheck:jni -XX:+UseSerialGC -cp ${launcher} kestrune.test.Launcher
      --classpath ${classpath} ${loads} --load $<TARGET_FILE:${T_LIBRARY}> -- --gtest_color=no PARENT_SCOPE)
endfunction()

# kestrune_add_jvm_run(<test name> LIBRARY <test library> [LOAD <...>] CLASSES <...> [ARGS <...>])
# One launcher run of a test library with the test arguments given.
function(kestrune_add_jvm_run name)
  cmake_parse_arguments(T "" "LIBRARY" "LOAD;CLASSES;ARGS" ${ARGN})
  kestrune_jvm_command(command LIBRARY ${T_LIBRARY} LOAD ${T_LOAD} CLASSES ${T_CLASSES})
  kestrune_add_jvm_command_test(${name} ${command} ${T_ARGS})
endfunction()

# kestrune_add_jvm_command_test(<test name> <command...>)
# A test of a launcher command, skipped when the runner says so by its exit code. The guard in the
# command fails a run whose JVM reported a misuse of JNI by its exit code: ctest lets a skip code
# win over a failing pattern in the output.
function(kestrune_add_jvm_command_test name)
  add_test(NAME ${name} COMMAND ${ARGN})
  set_tests_properties(${name} PROPERTIES LABELS android SKIP_RETURN_CODE 77)
endfunction()
