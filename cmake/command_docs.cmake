# Makes the man page vantrel(1) and the bash completion script from the command's own help, so both say
# what the binary does. Run as: cmake -DVANTREL=<binary> -DHELP2MAN=<help2man> -DOUT_DIR=<dir> -P this file
set(commands run check eval reg)

# One roff section per command, the help text as it prints.
set(include "[COMMANDS]\n")
set(completion_cases "")
foreach(command ${commands})
  execute_process(COMMAND ${VANTREL} help ${command} OUTPUT_VARIABLE help RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${VANTREL} help ${command} failed (${rc})")
  endif()
  set(text "${help}")
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  string(APPEND include ".SS ${command}\n.nf\n${text}.fi\n")
  # The options a command takes: every "--name" at the start of an option line of its help.
  string(REGEX MATCHALL "\n  (-h,)?--[a-z0-9-]+" found "${help}")
  set(options "")
  foreach(o ${found})
    string(REGEX REPLACE "^\n  (-h,)?" "" o "${o}")
    string(APPEND options " ${o}")
  endforeach()
  string(STRIP "${options}" options)
  string(APPEND completion_cases "        ${command}) options=\"${options}\" ;;\n")
endforeach()
file(WRITE ${OUT_DIR}/vantrel.h2m "${include}")

execute_process(COMMAND ${HELP2MAN} --no-info --section=1 --name "self-diagnostics engine for mass-spectrometer instrument control"
                        --include ${OUT_DIR}/vantrel.h2m --output ${OUT_DIR}/vantrel.1 ${VANTREL}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man failed (${rc})")
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/vantrel.bash-completion.in ${OUT_DIR}/vantrel.bash-completion @ONLY)
