% The version that CMakeLists.txt sets reaches the CMake build: its
% coupled_smo_version, beside the plug-ins, returns it, prints it and shows it
% in its help. (test_build_mex and test_package check the other two routes.)
1;

expected = getenv('SMO_PROJECT_VERSION');
assert(~isempty(regexp(expected, '^\d+\.\d+\.\d+$', 'once')), 'no version from CMake: "%s"', expected);
assert(strcmp(fileparts(which('coupled_smo_version')), fileparts(which('coupled_optimizer'))), ...
       'coupled_smo_version is not beside the plug-ins');
assert(strcmp(coupled_smo_version(), expected), 'coupled_smo_version returns %s', coupled_smo_version());
assert(strcmp(evalc('coupled_smo_version'), sprintf('coupled_smo %s\n', expected)), ...
       'coupled_smo_version prints something else');
text = evalc('help coupled_smo_version');
assert(~isempty(strfind(text, expected)), 'help coupled_smo_version does not show %s', expected);
