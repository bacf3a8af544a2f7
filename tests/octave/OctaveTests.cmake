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

# The optimizers' bit-level scripts once more under each variant of the sweeps
# (COUPLED_SMO_SIMD); a variant this processor cannot run is reported as
# skipped.
set(SMO_OCTAVE_VARIANT_TESTS test_stored_instances test_grouped_optimizer test_coupled_optimizer
    test_optimizer_info test_kernel_memory)
foreach(name IN LISTS SMO_OCTAVE_VARIANT_TESTS)
  foreach(variant baseline avx2 avx512)
    add_test(NAME octave.${name}.simd_${variant}
      COMMAND ${SMO_TIMEOUT} -k 10 600 ${SMO_OCTAVE_CLI} --norc --no-window-system --quiet
              --eval "addpath('${SMO_OCTAVE_DIR}'); addpath('${CMAKE_CURRENT_LIST_DIR}'); if ~simd_variant_skipped() ${name}; end"
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    set_tests_properties(octave.${name}.simd_${variant} PROPERTIES TIMEOUT 700
      ENVIRONMENT "COUPLED_SMO_SIMD=${variant};SMO_PROJECT_VERSION=${PROJECT_VERSION}"
      SKIP_REGULAR_EXPRESSION "cannot run on this processor: suite skipped")
  endforeach()
endforeach()
