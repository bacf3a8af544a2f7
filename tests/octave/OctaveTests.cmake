# Every tests/octave/test_*.m is one CTest case: a fresh octave-cli that puts
# the built plug-ins and the test helpers on its path and runs the script. A
# failing assertion raises an error, which makes octave-cli exit non-zero. The
# hard kill guards against a plug-in stuck in a loop, which ignores SIGTERM.
# Octave 7.3 ends most runs, passing ones too, with "error: ignoring const
# execution_exception& while preparing to exit" on stderr: Octave's own line,
# not a failure, and the exit status is unaffected.
find_program(SMO_TIMEOUT NAMES timeout REQUIRED)
file(GLOB SMO_OCTAVE_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test_*.m)
foreach(script IN LISTS SMO_OCTAVE_TESTS)
  get_filename_component(name ${script} NAME_WE)
  add_test(NAME octave.${name}
    COMMAND ${SMO_TIMEOUT} -k 10 600 ${SMO_OCTAVE_CLI} --norc --no-window-system --quiet
            --eval "addpath('${SMO_OCTAVE_DIR}'); addpath('${CMAKE_CURRENT_LIST_DIR}'); ${name};"
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  # The version CMakeLists.txt sets, which every install route must show.
  set_tests_properties(octave.${name} PROPERTIES TIMEOUT 700
    ENVIRONMENT "SMO_PROJECT_VERSION=${PROJECT_VERSION}")
endforeach()

# A script run as test NAME in a fresh octave-cli with the environment ENV
# (a list of VAR=value) besides the project version, skipped when it asks
# for a variant of the sweeps this processor cannot run.
function(smo_octave_variant_test name script env)
  add_test(NAME ${name}
    COMMAND ${SMO_TIMEOUT} -k 10 600 ${SMO_OCTAVE_CLI} --norc --no-window-system --quiet
            --eval "addpath('${SMO_OCTAVE_DIR}'); addpath('${CMAKE_CURRENT_FUNCTION_LIST_DIR}'); if ~simd_variant_skipped() ${script}; end"
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES TIMEOUT 700
    ENVIRONMENT "${env};SMO_PROJECT_VERSION=${PROJECT_VERSION}"
    SKIP_REGULAR_EXPRESSION "cannot run on this processor: suite skipped")
endfunction()

# The optimizers' bit-level scripts, and the threads' against one thread,
# once more under each variant of the sweeps (COUPLED_SMO_SIMD); a variant
# this processor cannot run is reported as skipped. Then the bit-level ones
# and the descriptions' script under each variant on teams of 2, 3 and 8
# threads: COUPLED_SMO_THREADS gives every call without 'Threads' its count,
# and COUPLED_SMO_THREADED_VARIABLES=0 lets these small problems use it.
set(SMO_OCTAVE_BIT_TESTS test_stored_instances test_grouped_optimizer test_coupled_optimizer
    test_optimizer_info test_kernel_memory)
foreach(variant baseline avx2 avx512)
  foreach(name IN LISTS SMO_OCTAVE_BIT_TESTS ITEMS test_threads)
    smo_octave_variant_test(octave.${name}.simd_${variant} ${name} "COUPLED_SMO_SIMD=${variant}")
  endforeach()
  foreach(threads 2 3 8)
    foreach(name IN LISTS SMO_OCTAVE_BIT_TESTS ITEMS test_description_bits)
      smo_octave_variant_test(octave.${name}.simd_${variant}.threads_${threads} ${name}
        "COUPLED_SMO_SIMD=${variant};COUPLED_SMO_THREADS=${threads};COUPLED_SMO_THREADED_VARIABLES=0")
    endforeach()
  endforeach()
endforeach()
