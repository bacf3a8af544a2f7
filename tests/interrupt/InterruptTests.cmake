# Ctrl-C in a real interactive octave-cli, one CTest case per plug-in:
# interrupt.<plugin> starts a long call on a pseudo-terminal, sends SIGINT and
# checks the identified error, that Octave answers the next command and that
# the caller's variables are kept (ctrl_c_in_terminal.py). The hard kill
# guards against an Octave stuck in a call that ignores the interrupt.
#
# SMO_INTERRUPT_NOT_WIRED names the plug-ins whose interrupt check is not in
# yet: their case runs all the same and is reported as Skipped, with an
# "EXPECTED FAILURE" line, while the call ignores SIGINT; once the call stops,
# the case fails until the plug-in is taken off this list.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(SMO_INTERRUPT_NOT_WIRED coupled_optimizer grouped_optimizer)

foreach(plugin IN LISTS SMO_PLUGINS)
  set(until_wired)
  if(plugin IN_LIST SMO_INTERRUPT_NOT_WIRED)
    set(until_wired --until-wired)
  endif()
  add_test(NAME interrupt.${plugin}
    COMMAND ${SMO_TIMEOUT} -k 10 240 ${Python3_EXECUTABLE}
            ${CMAKE_CURRENT_LIST_DIR}/ctrl_c_in_terminal.py
            --octave ${SMO_OCTAVE_CLI} --plugin-dir ${SMO_OCTAVE_DIR}
            --helper-dir ${CMAKE_CURRENT_LIST_DIR}/../octave --plugin ${plugin} ${until_wired}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(interrupt.${plugin} PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
endforeach()
