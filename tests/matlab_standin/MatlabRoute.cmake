# The CMake route to the MATLAB plug-ins (cmake/MatlabPlugins.cmake) against a
# stand-in MATLAB, on 64-bit Linux: matlab_route.standin configures and
# builds the project in a folder of its own with Matlab_ROOT_DIR at the
# stand-in, and checks what the route makes (check_matlab_route.cmake).
#
# The stand-in, matlab_standin/root in the build tree, holds what FindMatlab
# looks for: bin/matlab, which answers FindMatlab's version query as R2023b
# does, and bin/mexext; extern/include/mex.h, the stand-ins' own
# (include/mex.h, the substitute host's for the 32-bit-compatible API only);
# the version source and the export list that matlab_add_mex adds to every
# plug-in; and libmex, libmx and libut in bin/glnxa64, each the substitute
# host exporting only its own functions (mex*, mx*, ut*), so that a plug-in
# links each library it uses and only those.
if(CMAKE_CROSSCOMPILING OR NOT (CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SIZEOF_VOID_P EQUAL 8))
  return()
endif()

set(SMO_MATLAB_STANDIN ${CMAKE_BINARY_DIR}/matlab_standin)
set(root ${SMO_MATLAB_STANDIN}/root)
file(COPY ${CMAKE_CURRENT_LIST_DIR}/bin DESTINATION ${root})
file(CONFIGURE OUTPUT ${root}/extern/include/mex.h
  CONTENT "#include \"${CMAKE_CURRENT_LIST_DIR}/include/mex.h\"\n")
# MATLAB's version source records the API that a plug-in was built for; the
# stand-in's plug-ins are never loaded.
file(CONFIGURE OUTPUT ${root}/extern/version/cpp_mexapi_version.cpp
  CONTENT "// The API version of a plug-in: none, for the stand-in.\n")
file(CONFIGURE OUTPUT ${root}/extern/lib/glnxa64/c_exportsmexfileversion.map
  CONTENT "{\n  global: mexFunction;\n  local: *;\n};\n")

# The substitute host declares the mex and mx functions with C++ linkage and
# libut's with C linkage.
set(exports_mex "extern \"C++\" { mex*; };")
set(exports_mx "extern \"C++\" { mx*; };")
set(exports_ut "ut*;")
foreach(library mex mx ut)
  set(map ${SMO_MATLAB_STANDIN}/lib${library}.map)
  file(CONFIGURE OUTPUT ${map} CONTENT "{\n  global: ${exports_${library}}\n  local: *;\n};\n")
  add_library(matlab_standin_${library} SHARED ${CMAKE_CURRENT_LIST_DIR}/../substitute_host/substitute_host.cpp)
  target_include_directories(matlab_standin_${library} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../substitute_host)
  target_link_options(matlab_standin_${library} PRIVATE -Wl,--version-script=${map})
  set_target_properties(matlab_standin_${library} PROPERTIES
    OUTPUT_NAME ${library} LIBRARY_OUTPUT_DIRECTORY ${root}/bin/glnxa64 LINK_DEPENDS ${map})
endforeach()

add_test(NAME matlab_route.standin
  COMMAND ${CMAKE_COMMAND}
          -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DBINARY_DIR=${SMO_MATLAB_STANDIN}/build
          -DMATLAB_ROOT=${root} -DGENERATOR=${CMAKE_GENERATOR}
          -DCXX_COMPILER=${CMAKE_CXX_COMPILER} -DWERROR=${SMO_WERROR}
          -DOBJDUMP=${CMAKE_OBJDUMP} -DNM=${CMAKE_NM} -DVERSION=${PROJECT_VERSION}
          -P ${CMAKE_CURRENT_LIST_DIR}/check_matlab_route.cmake)
set_tests_properties(matlab_route.standin PROPERTIES TIMEOUT 300)
