# Failed allocations in the real Octave host, one CTest case per plug-in:
# failing_allocations.<plugin> runs check_failing_allocations.m in an
# octave-cli with the failing allocator preloaded (failing_allocator.cpp),
# the plug-in's call made through the failing_call helper, which fails the
# k-th allocation of the call for k = 1, 2, ... The case passes only when the
# script's last line is printed, so a console left unable to print fails it.
add_library(failing_allocator SHARED ${CMAKE_CURRENT_LIST_DIR}/failing_allocator.cpp)
target_link_libraries(failing_allocator PRIVATE ${CMAKE_DL_LIBS})
set_target_properties(failing_allocator PROPERTIES CXX_VISIBILITY_PRESET hidden)

set(SMO_FAILING_CALL_DIR ${CMAKE_BINARY_DIR}/failing_allocator)
file(MAKE_DIRECTORY ${SMO_FAILING_CALL_DIR})
set(failing_call ${SMO_FAILING_CALL_DIR}/failing_call.mex)
add_custom_command(
  OUTPUT ${failing_call}
  COMMAND ${SMO_MKOCTFILE} --mex -o ${failing_call} ${CMAKE_CURRENT_LIST_DIR}/failing_call.cpp -ldl
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/failing_call.cpp
  WORKING_DIRECTORY ${SMO_FAILING_CALL_DIR}
  COMMENT "mkoctfile --mex failing_call"
  VERBATIM)
add_custom_target(failing_call_mex ALL DEPENDS ${failing_call})

foreach(plugin IN LISTS SMO_PLUGINS)
  add_test(NAME failing_allocations.${plugin}
    COMMAND ${SMO_TIMEOUT} -k 10 300 ${SMO_OCTAVE_CLI} --norc --no-window-system --quiet
            --eval "addpath('${SMO_OCTAVE_DIR}'); addpath('${SMO_FAILING_CALL_DIR}'); addpath('${CMAKE_CURRENT_LIST_DIR}'); addpath('${CMAKE_CURRENT_LIST_DIR}/../octave'); check_failing_allocations('${plugin}', '${SMO_OCTAVE_DIR}');"
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(failing_allocations.${plugin} PROPERTIES TIMEOUT 360
    ENVIRONMENT "LD_PRELOAD=$<TARGET_FILE:failing_allocator>"
    PASS_REGULAR_EXPRESSION "${plugin}: every failed allocation checked")
endforeach()
