# The Python package (python/) on Debian's interpreter, /usr/bin/python3 unless
# SMO_PYTHON names another: built into a virtual environment in
# build/python/venv as the README installs it, then its pytest suite, one
# CTest case per test file (python.<file>). An interpreter without NumPy,
# pybind11 or pytest fails the build; no case is skipped.
set(SMO_PYTHON /usr/bin/python3 CACHE FILEPATH "The Python interpreter the package is built and tested with")
if(NOT EXISTS ${SMO_PYTHON})
  message(FATAL_ERROR "no Python interpreter at ${SMO_PYTHON} (Debian: python3)")
endif()

find_program(SMO_TIMEOUT NAMES timeout REQUIRED)
set(SMO_PYTHON_DIR ${CMAKE_BINARY_DIR}/python)
set(SMO_PYTHON_SOURCE ${CMAKE_SOURCE_DIR}/python)
file(GLOB SMO_PYTHON_SOURCES CONFIGURE_DEPENDS
  ${SMO_PYTHON_SOURCE}/*.py ${SMO_PYTHON_SOURCE}/*.toml ${SMO_PYTHON_SOURCE}/src/*.cpp
  ${SMO_PYTHON_SOURCE}/src/*.hpp
  ${SMO_PYTHON_SOURCE}/coupled_smo/*)
add_custom_command(
  OUTPUT ${SMO_PYTHON_DIR}/installed.stamp
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/install_package.sh ${SMO_PYTHON} ${SMO_PYTHON_SOURCE} ${SMO_PYTHON_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${SMO_PYTHON_DIR}/installed.stamp
  DEPENDS ${SMO_PYTHON_SOURCES} ${SMO_HEADERS} ${CMAKE_CURRENT_LIST_DIR}/install_package.sh
  COMMENT "Python package coupled_smo into ${SMO_PYTHON_DIR}/venv"
  VERBATIM)
add_custom_target(python_package ALL DEPENDS ${SMO_PYTHON_DIR}/installed.stamp)

file(GLOB SMO_PYTHON_TESTS CONFIGURE_DEPENDS ${SMO_PYTHON_SOURCE}/tests/test_*.py)
foreach(script IN LISTS SMO_PYTHON_TESTS)
  get_filename_component(name ${script} NAME_WE)
  add_test(NAME python.${name}
    COMMAND ${SMO_TIMEOUT} -k 10 600 ${SMO_PYTHON_DIR}/venv/bin/python -m pytest
            -p no:cacheprovider -q -rfEs ${script}
    WORKING_DIRECTORY ${SMO_PYTHON_DIR})
  set_tests_properties(python.${name} PROPERTIES TIMEOUT 700
    ENVIRONMENT "SMO_PROJECT_ROOT=${CMAKE_SOURCE_DIR}")
endforeach()

# A test file run as test NAME with the environment ENV (a list of
# VAR=value) besides the project root; a variant of the sweeps this processor
# cannot run is reported as skipped.
function(smo_python_variant_test name script env)
  add_test(NAME ${name}
    COMMAND ${SMO_TIMEOUT} -k 10 600 ${SMO_PYTHON_DIR}/venv/bin/python -m pytest
            -p no:cacheprovider -q -rfEs ${SMO_PYTHON_SOURCE}/tests/${script}.py
    WORKING_DIRECTORY ${SMO_PYTHON_DIR})
  set_tests_properties(${name} PROPERTIES TIMEOUT 700
    ENVIRONMENT "SMO_PROJECT_ROOT=${CMAKE_SOURCE_DIR};${env}"
    SKIP_REGULAR_EXPRESSION "cannot run on this processor: suite skipped")
endfunction()

# The stored instances, and the threads' bits against one thread, once more
# under each variant of the sweeps (COUPLED_SMO_SIMD); then the instances and
# the descriptions' bits under each variant on teams of 2, 3 and 8 threads
# (COUPLED_SMO_THREADS for every call without threads=,
# COUPLED_SMO_THREADED_VARIABLES=0 so that these small problems use them).
foreach(variant baseline avx2 avx512)
  foreach(name test_instances test_team_bits)
    smo_python_variant_test(python.${name}.simd_${variant} ${name} "COUPLED_SMO_SIMD=${variant}")
  endforeach()
  foreach(threads 2 3 8)
    foreach(name test_instances test_description_bits)
      smo_python_variant_test(python.${name}.simd_${variant}.threads_${threads} ${name}
        "COUPLED_SMO_SIMD=${variant};COUPLED_SMO_THREADS=${threads};COUPLED_SMO_THREADED_VARIABLES=0")
    endforeach()
  endforeach()
endforeach()
