# The Octave plug-ins, built by mkoctfile --mex with Octave's own compiler and
# link settings, land in ${CMAKE_BINARY_DIR}/octave.
find_program(SMO_MKOCTFILE NAMES mkoctfile REQUIRED)
find_program(SMO_OCTAVE_CLI NAMES octave-cli REQUIRED)

set(SMO_OCTAVE_DIR ${CMAKE_BINARY_DIR}/octave)
file(MAKE_DIRECTORY ${SMO_OCTAVE_DIR})

# mkoctfile takes its compiler flags from CXXFLAGS when that is set, replacing
# its defaults; so Octave's own flags are passed on, and ours after them. -O3
# as for the core everywhere else: at Octave's default -O2 the plug-ins ran
# slower on the benchmark shapes (CHANGELOG.md).
execute_process(COMMAND ${SMO_MKOCTFILE} -p CXXFLAGS
  OUTPUT_VARIABLE SMO_OCTAVE_DEFAULT_CXXFLAGS OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE SMO_MKOCTFILE_STATUS)
if(NOT SMO_MKOCTFILE_STATUS EQUAL 0)
  set(SMO_OCTAVE_DEFAULT_CXXFLAGS "-g -O2")
endif()
string(JOIN " " SMO_OCTAVE_CXXFLAGS ${SMO_OCTAVE_DEFAULT_CXXFLAGS} -O3 -std=c++17
  ${SMO_WARNING_FLAGS} ${SMO_FP_FLAGS})

set(SMO_OCTAVE_MEX_FILES)
foreach(plugin IN LISTS SMO_MEX_FILES)
  set(output ${SMO_OCTAVE_DIR}/${plugin}.mex)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E env "CXXFLAGS=${SMO_OCTAVE_CXXFLAGS}"
            ${SMO_MKOCTFILE} --mex
            -I${CMAKE_SOURCE_DIR}/core -I${CMAKE_SOURCE_DIR}/gateways
            -o ${output} ${CMAKE_SOURCE_DIR}/gateways/${plugin}.cpp
    DEPENDS ${CMAKE_SOURCE_DIR}/gateways/${plugin}.cpp ${SMO_HEADERS}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    COMMENT "mkoctfile --mex ${plugin}"
    VERBATIM)
  list(APPEND SMO_OCTAVE_MEX_FILES ${output})

  # The help file goes beside the plug-in: `help name` prints it, and in one
  # folder Octave calls name.mex before name.m.
  set(help_file ${SMO_OCTAVE_DIR}/${plugin}.m)
  add_custom_command(
    OUTPUT ${help_file}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_SOURCE_DIR}/mfiles/${plugin}.m ${help_file}
    DEPENDS ${CMAKE_SOURCE_DIR}/mfiles/${plugin}.m
    COMMENT "help file ${plugin}.m"
    VERBATIM)
  list(APPEND SMO_OCTAVE_MEX_FILES ${help_file})
endforeach()

# The table of error identifiers that every help text points to.
set(errors_file ${SMO_OCTAVE_DIR}/coupled_smo_errors.m)
add_custom_command(
  OUTPUT ${errors_file}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_SOURCE_DIR}/mfiles/coupled_smo_errors.m ${errors_file}
  DEPENDS ${CMAKE_SOURCE_DIR}/mfiles/coupled_smo_errors.m
  COMMENT "help file coupled_smo_errors.m"
  VERBATIM)
list(APPEND SMO_OCTAVE_MEX_FILES ${errors_file})

# The version, for `coupled_smo_version` beside the plug-ins.
configure_file(${CMAKE_SOURCE_DIR}/mfiles/coupled_smo_version.m.in
  ${SMO_OCTAVE_DIR}/coupled_smo_version.m @ONLY)

add_custom_target(octave_plugins ALL DEPENDS ${SMO_OCTAVE_MEX_FILES})
