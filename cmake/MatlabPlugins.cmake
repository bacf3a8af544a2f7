# The MATLAB plug-ins, built with CMake's FindMatlab when MATLAB is installed
# and skipped otherwise. They use the 32-bit-compatible array API
# (MX_COMPAT_32, as mex -compatibleArrayDims sets it), so the matrix
# constructor they import is mxCreateDoubleMatrix_700, and the R2017b API,
# which keeps mxGetPr.
find_package(Matlab QUIET COMPONENTS MX_LIBRARY)
if(NOT Matlab_FOUND)
  message(STATUS "MATLAB not found: skipping the MATLAB plug-ins")
  return()
endif()

# libut holds utIsInterruptPending and utSetInterruptPending, which the
# plug-ins use for Ctrl-C. FindMatlab has no component for it; on every
# platform it sits beside libmex.
get_filename_component(SMO_MATLAB_LIBRARY_DIR ${Matlab_MEX_LIBRARY} DIRECTORY)
find_library(SMO_MATLAB_UT_LIBRARY NAMES ut libut PATHS ${SMO_MATLAB_LIBRARY_DIR} NO_DEFAULT_PATH)
if(NOT SMO_MATLAB_UT_LIBRARY)
  message(FATAL_ERROR "MATLAB ${Matlab_VERSION_STRING} found, but no libut beside its libmex in "
                      "${SMO_MATLAB_LIBRARY_DIR}; configure with -DSMO_BUILD_MATLAB=OFF to skip "
                      "the MATLAB plug-ins")
endif()

set(SMO_MATLAB_DIR ${CMAKE_BINARY_DIR}/matlab)
foreach(plugin IN LISTS SMO_MEX_FILES)
  # matlab_add_mex lists the help file among the plug-in's sources, and in a
  # C++-only project CMake takes .m for a C++ (Objective-C++) source: it is
  # only copied beside the plug-in, never compiled.
  set_source_files_properties(${CMAKE_SOURCE_DIR}/mfiles/${plugin}.m PROPERTIES HEADER_FILE_ONLY ON)
  matlab_add_mex(NAME matlab_${plugin} MODULE
    SRC ${CMAKE_SOURCE_DIR}/gateways/${plugin}.cpp
    OUTPUT_NAME ${plugin}
    DOCUMENTATION ${CMAKE_SOURCE_DIR}/mfiles/${plugin}.m
    R2017b)
  target_link_libraries(matlab_${plugin} smo_gateways ${SMO_MATLAB_UT_LIBRARY})
  target_compile_definitions(matlab_${plugin} PRIVATE MX_COMPAT_32)
  set_target_properties(matlab_${plugin} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${SMO_MATLAB_DIR})
endforeach()

# The table of error identifiers that every help text points to.
configure_file(${CMAKE_SOURCE_DIR}/mfiles/coupled_smo_errors.m ${SMO_MATLAB_DIR}/coupled_smo_errors.m COPYONLY)
configure_file(${CMAKE_SOURCE_DIR}/mfiles/coupled_smo_version.m.in
  ${SMO_MATLAB_DIR}/coupled_smo_version.m @ONLY)
message(STATUS "MATLAB ${Matlab_VERSION_STRING}: plug-ins go to ${SMO_MATLAB_DIR}")
