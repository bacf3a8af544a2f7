# GoogleTest for the test suites: the installed one (Debian's libgtest-dev),
# or, with SMO_GTEST_SOURCE_DIR, one built here from its sources. A cross
# build takes the sources (Debian's googletest package, /usr/src/googletest),
# since the installed library is the build machine's.
set(SMO_GTEST_SOURCE_DIR "" CACHE PATH "GoogleTest sources to build instead of finding an installed GoogleTest")
if(SMO_GTEST_SOURCE_DIR)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${SMO_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # GoogleTest's own warning flags, not the project's; the same
  # floating-point flags as everything else.
  set_target_properties(gtest gtest_main PROPERTIES COMPILE_OPTIONS "${SMO_FP_FLAGS}")
  # The names an installed GoogleTest has (some versions' sources make them too).
  foreach(library gtest gtest_main)
    if(NOT TARGET GTest::${library})
      add_library(GTest::${library} ALIAS ${library})
    endif()
  endforeach()
else()
  find_package(GTest REQUIRED)
endif()
