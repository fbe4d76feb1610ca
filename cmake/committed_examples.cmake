# Copies the committed example setup into DEST, for the tests: they never read the working copy of
# examples/, which a person may be editing (the README's "Try it" does). In a git checkout the files
# come from HEAD (`git archive`); in a release tarball, which has no git and no one's edits, from the
# unpacked examples/ itself.
# -DSOURCE_DIR=... -DDEST=...
set(tmp ${DEST}.new)
file(REMOVE_RECURSE ${tmp})
file(MAKE_DIRECTORY ${tmp})
find_program(GIT git)
set(top "")
# A checkout owned by another user (a CI container) is still ours to read.
set(git_safe -c safe.directory=*)
if(GIT)
  execute_process(COMMAND ${GIT} ${git_safe} -C ${SOURCE_DIR} rev-parse --show-toplevel
                  OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    set(top "")
  endif()
endif()
if(top AND EXISTS "${top}" AND EXISTS "${SOURCE_DIR}")
  file(REAL_PATH ${top} top)
  file(REAL_PATH ${SOURCE_DIR} src)
endif()
if(top AND "${top}" STREQUAL "${src}")
  execute_process(COMMAND ${GIT} ${git_safe} -C ${SOURCE_DIR} archive --format=tar -o ${tmp}/examples.tar HEAD examples
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "git archive of examples/ failed: ${err}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf examples.tar WORKING_DIRECTORY ${tmp} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "unpacking the committed examples/ failed")
  endif()
  file(REMOVE ${tmp}/examples.tar)
  execute_process(COMMAND ${GIT} ${git_safe} -C ${SOURCE_DIR} status --porcelain -- examples
                  OUTPUT_VARIABLE changed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(changed)
    message(STATUS "examples/ has uncommitted changes; the tests use the committed files")
  endif()
elseif(EXISTS ${SOURCE_DIR}/.git)
  # A checkout whose history cannot be read: copying the working copy would test someone's edits.
  message(FATAL_ERROR "${SOURCE_DIR} is a git checkout, but git cannot read it; the tests need its committed examples/")
else()
  file(COPY ${SOURCE_DIR}/examples DESTINATION ${tmp} PATTERN state EXCLUDE)
endif()
file(REMOVE_RECURSE ${DEST})
file(RENAME ${tmp}/examples ${DEST})
file(REMOVE_RECURSE ${tmp})
