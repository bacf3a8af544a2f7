# Ctrl-C in a real interactive octave-cli, one CTest case per plug-in:
# interrupt.<plugin> starts a long call on a pseudo-terminal, sends SIGINT and
# checks the identified error, that Octave answers the next command and that
# the caller's variables are kept (ctrl_c_in_terminal.py); the optimizers once
# more with 'Threads', 3. The hard kill guards against an Octave stuck in a
# call that ignores the interrupt.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

foreach(plugin IN LISTS SMO_PLUGINS)
  add_test(NAME interrupt.${plugin}
    COMMAND ${SMO_TIMEOUT} -k 10 240 ${Python3_EXECUTABLE}
            ${CMAKE_CURRENT_LIST_DIR}/ctrl_c_in_terminal.py
            --octave ${SMO_OCTAVE_CLI} --plugin-dir ${SMO_OCTAVE_DIR}
            --helper-dir ${CMAKE_CURRENT_LIST_DIR}/../octave --plugin ${plugin}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(interrupt.${plugin} PROPERTIES TIMEOUT 300)
endforeach()

foreach(plugin coupled_optimizer grouped_optimizer)
  add_test(NAME interrupt.${plugin}.threads
    COMMAND ${SMO_TIMEOUT} -k 10 240 ${Python3_EXECUTABLE}
            ${CMAKE_CURRENT_LIST_DIR}/ctrl_c_in_terminal.py
            --octave ${SMO_OCTAVE_CLI} --plugin-dir ${SMO_OCTAVE_DIR}
            --helper-dir ${CMAKE_CURRENT_LIST_DIR}/../octave --plugin ${plugin} --threads 3
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(interrupt.${plugin}.threads PROPERTIES TIMEOUT 300)
endforeach()
