# The fuzzers need libFuzzer, which comes with clang, while the main build may
# use another compiler; so fuzz/ is a small CMake project of its own, configured
# with clang++ and built as an external project of this one. Each plug-in's
# fuzzer then runs for a bounded time as one CTest case; `make fuzz` runs them
# longer.
find_program(SMO_CLANGXX NAMES clang++ clang++-14)
if(NOT SMO_CLANGXX)
  message(WARNING "clang++ not found: the fuzzers are not built or run")
  return()
endif()

include(ExternalProject)
set(SMO_FUZZ_DIR ${CMAKE_BINARY_DIR}/fuzz)
ExternalProject_Add(smo_fuzzers
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/fuzz
  PREFIX ${SMO_FUZZ_DIR}/prefix
  BINARY_DIR ${SMO_FUZZ_DIR}/build
  CMAKE_ARGS -DCMAKE_CXX_COMPILER=${SMO_CLANGXX} -DCMAKE_BUILD_TYPE=RelWithDebInfo
             -DSMO_WERROR=${SMO_WERROR}
  BUILD_ALWAYS ON
  INSTALL_COMMAND "")

# About a minute in all: each fuzzer runs this many seconds.
set(SMO_FUZZ_SECONDS 20 CACHE STRING "Seconds each fuzzer runs in the test suite")
foreach(plugin IN LISTS SMO_PLUGINS)
  add_test(NAME fuzz.${plugin}
    COMMAND bash ${CMAKE_SOURCE_DIR}/fuzz/run.sh ${CMAKE_BINARY_DIR} ${SMO_FUZZ_SECONDS} ${plugin})
  set_tests_properties(fuzz.${plugin} PROPERTIES TIMEOUT 300)
endforeach()

# The optimizers' fuzzers once more under each variant of the sweeps, for
# half as long: every call is still checked against the literal engine.
math(EXPR SMO_FUZZ_VARIANT_SECONDS "${SMO_FUZZ_SECONDS} / 2")
set(SMO_OPTIMIZERS ${SMO_PLUGINS})
list(FILTER SMO_OPTIMIZERS INCLUDE REGEX "_optimizer$")
foreach(plugin IN LISTS SMO_OPTIMIZERS)
  foreach(variant baseline avx2 avx512)
    add_test(NAME fuzz.${plugin}.simd_${variant}
      COMMAND bash ${CMAKE_SOURCE_DIR}/fuzz/run.sh ${CMAKE_BINARY_DIR} ${SMO_FUZZ_VARIANT_SECONDS} ${plugin})
    set_tests_properties(fuzz.${plugin}.simd_${variant} PROPERTIES TIMEOUT 300
      ENVIRONMENT "COUPLED_SMO_SIMD=${variant}"
      SKIP_REGULAR_EXPRESSION "cannot run on this processor: suite skipped")
  endforeach()
endforeach()
