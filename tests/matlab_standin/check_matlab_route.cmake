# cmake -DSOURCE_DIR=... -DBINARY_DIR=... -DMATLAB_ROOT=... -DGENERATOR=...
#       -DCXX_COMPILER=... -DWERROR=... -DOBJDUMP=... -DNM=... -DVERSION=...
#       -P check_matlab_route.cmake
#
# Configures the project in BINARY_DIR (emptied first) with only the MATLAB
# plug-ins on and Matlab_ROOT_DIR at MATLAB_ROOT, builds it, and checks that
# the route found the stand-in and its libut, and that every plug-in of
# plugins.txt (the builders too) was built into BINARY_DIR/matlab exporting mexFunction and
# linked with libmex, libmx and (but for a builder) libut, beside its help file, the table of
# errors and coupled_smo_version.m of VERSION.
function(fail)
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "matlab route: ${text}")
endfunction()

file(REMOVE_RECURSE ${BINARY_DIR})
# No optimisation: the route's wiring is under test, not the code, and the
# gateways compile several times faster without it.
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BINARY_DIR} -G ${GENERATOR}
          -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_BUILD_TYPE=None -DSMO_WERROR=${WERROR}
          -DSMO_BUILD_TESTS=OFF -DSMO_BUILD_OCTAVE=OFF -DSMO_BUILD_BENCH=OFF
          -DSMO_BUILD_MATLAB=ON -DMatlab_ROOT_DIR=${MATLAB_ROOT}
  OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  fail("the configure failed:\n" "${out}")
endif()
set(plugin_dir ${BINARY_DIR}/matlab)
string(FIND "${out}" "MATLAB 23.2: plug-ins go to ${plugin_dir}" at)
if(at EQUAL -1)
  fail("the configure did not take the MATLAB route:\n" "${out}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR} -j 4
  OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  fail("the build failed:\n" "${out}")
endif()

file(STRINGS ${SOURCE_DIR}/plugins.txt plugins REGEX "^[a-z_]+$")
file(STRINGS ${SOURCE_DIR}/plugins.txt builders REGEX "^builder [a-z_]+$")
list(TRANSFORM builders REPLACE "^builder " "")
foreach(plugin IN LISTS plugins builders)
  # The plug-ins poll libut's interrupt flag; a builder has no loop to stop.
  set(libraries mex mx)
  list(FIND builders ${plugin} builder)
  if(builder EQUAL -1)
    list(APPEND libraries ut)
  endif()
  set(file ${plugin_dir}/${plugin}.mexa64)
  if(NOT EXISTS ${file} OR NOT EXISTS ${plugin_dir}/${plugin}.m)
    fail("${plugin}.mexa64 and its help file are not both in ${plugin_dir}")
  endif()
  execute_process(COMMAND ${OBJDUMP} -p ${file} OUTPUT_VARIABLE headers RESULT_VARIABLE status)
  foreach(library IN LISTS libraries)
    if(NOT status EQUAL 0 OR NOT headers MATCHES "NEEDED +lib${library}\\.so\n")
      fail("${plugin}.mexa64 is not linked with lib${library}:\n" "${headers}")
    endif()
  endforeach()
  execute_process(COMMAND ${NM} -D --defined-only ${file} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT symbols MATCHES " T mexFunction\n")
    fail("${plugin}.mexa64 does not export mexFunction:\n" "${symbols}")
  endif()
endforeach()

if(NOT EXISTS ${plugin_dir}/coupled_smo_errors.m)
  fail("the table of errors is not in ${plugin_dir}")
endif()
file(READ ${plugin_dir}/coupled_smo_version.m text)
string(FIND "${text}" "version = '${VERSION}';" at)
if(at EQUAL -1)
  fail("coupled_smo_version.m in ${plugin_dir} does not hold version ${VERSION}")
endif()
message(STATUS "matlab route: ${plugins};${builders} built in ${plugin_dir}")
