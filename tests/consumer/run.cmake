# Installs the build into a scratch prefix, moves the installed tree elsewhere, and then uses only it:
# the installed vantrel checks the installed example configuration and evaluates the bundled setup,
# and a tiny host (tests/consumer) is built against it through its CMake package and through
# pkg-config and run. Nothing may lead back into the source or build tree: the installed files hold no
# path into either, and nothing runs with LD_LIBRARY_PATH.
# -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DLIBDIR=lib [-DSANITIZE=address|thread] [-DCXX=...]
file(REMOVE_RECURSE ${WORK_DIR})
set(installed ${WORK_DIR}/installed)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${installed}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
# Moved, so that a path to where it was installed does not work either.
set(prefix ${WORK_DIR}/prefix)
file(RENAME ${installed} ${prefix})

function(fail_if_names_tree what text)
  foreach(tree ${SOURCE_DIR} ${BUILD_DIR} ${installed})
    string(FIND "${text}" "${tree}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${what} names ${tree}")
    endif()
  endforeach()
endfunction()
# Text files whole; programs and libraries by their constant strings and dynamic section (run paths),
# not their debug information, which rightly names the sources. A sanitizer build names its sources in
# its constant strings too (for its reports): there only the dynamic section is looked at.
set(sections -p .rodata -d)
if(SANITIZE)
  set(sections -d)
endif()
file(GLOB_RECURSE texts ${prefix}/*.pc ${prefix}/*.cmake)
foreach(f ${texts})
  file(READ ${f} text)
  fail_if_names_tree(${f} "${text}")
endforeach()
file(GLOB binaries ${prefix}/bin/* ${prefix}/${LIBDIR}/libvantrel.so*)
foreach(f ${binaries})
  if(NOT IS_SYMLINK ${f})
    execute_process(COMMAND readelf ${sections} ${f} OUTPUT_VARIABLE text ERROR_QUIET RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "readelf ${f} failed")
    endif()
    fail_if_names_tree(${f} "${text}")
  endif()
endforeach()

set(home ${WORK_DIR}/home)
file(MAKE_DIRECTORY ${home})
set(run ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH --unset=XDG_STATE_HOME HOME=${home})
set(examples ${prefix}/share/vantrel/examples)
execute_process(COMMAND ${run} ${prefix}/bin/vantrel check ${examples}/configuration.xml
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "valid")
  message(FATAL_ERROR "installed vantrel check failed (${rc}):\n${out}\n${err}")
endif()
# eval --live on the default setup: the installed examples, copied to the user's state folder first, as
# the command writes state (the hive) into the setup.
execute_process(COMMAND ${run} ${prefix}/bin/vantrel eval --live --trace-to none
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "READY")
  message(FATAL_ERROR "installed vantrel eval failed (${rc}):\n${out}\n${err}")
endif()
if(EXISTS ${examples}/state OR NOT EXISTS ${home}/.local/state/vantrel/examples/state/registry.db)
  message(FATAL_ERROR "installed vantrel eval did not write its state into the user's copy of the examples")
endif()

# The man page and the bash completion are installed beside the command.
foreach(f share/man/man1/vantrel.1 share/bash-completion/completions/vantrel)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "${f} is not installed")
  endif()
endforeach()

set(flags "")
if(SANITIZE STREQUAL "address")
  set(flags "-fsanitize=address,undefined")
elseif(SANITIZE STREQUAL "thread")
  set(flags "-fsanitize=thread")
endif()
set(ENV{PKG_CONFIG_PATH} "${prefix}/${LIBDIR}/pkgconfig")
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/consumer -B ${WORK_DIR}/build
                        -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Release
                        "-DCMAKE_CXX_FLAGS=${flags}" "-DCMAKE_EXE_LINKER_FLAGS=${flags}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the consumer failed:\n${out}\n${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/build -j2 RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the consumer failed:\n${out}\n${err}")
endif()
foreach(exe consumer consumer_pc)
  # The installed library is found through the run path: CMake's for an imported target, the .pc's
  # for the pkg-config build.
  execute_process(COMMAND ${run} ${WORK_DIR}/build/${exe} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "trace: VTL: Self diagnostic software started\\.\nstarted: no\n")
    message(FATAL_ERROR "${exe} failed (${rc}):\n${out}\n${err}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
