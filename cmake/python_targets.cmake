# Per-interpreter targets: the extension, the sibling stand-ins, the test probe,
# and one staged importable tree  stage/<tag>/tarvex/  for each interpreter.
# Every custom command is VERBATIM, so that the shell gets each argument quoted
# as it is: a checkout's folder may be named with blanks, quotes and any letter.
include("${CMAKE_CURRENT_LIST_DIR}/load_time.cmake")

function(tarvex_python_module target py_include ext_suffix out_dir out_name)
  add_library(${target} MODULE ${ARGN})
  target_include_directories(${target} PRIVATE ${py_include} ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
  target_link_options(${target} PRIVATE ${TARVEX_LOAD_LINK_OPTIONS})
  tarvex_export_entries(${target} python_module)
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX "${ext_suffix}" OUTPUT_NAME "${out_name}"
    LIBRARY_OUTPUT_DIRECTORY "${out_dir}")
endfunction()

function(tarvex_add_interpreter py)
  execute_process(
    COMMAND "${py}" -c "import sys, sysconfig; print(sysconfig.get_paths()['include']); print(sysconfig.get_config_var('EXT_SUFFIX')); print('%d%d' % sys.version_info[:2])"
    OUTPUT_VARIABLE info RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot query interpreter ${py}")
  endif()
  string(REPLACE "\n" ";" info "${info}")
  list(GET info 0 py_include)
  list(GET info 1 ext_suffix)
  list(GET info 2 tag)
  if(NOT EXISTS "${py_include}/Python.h")
    message(FATAL_ERROR "no Python.h for ${py} in ${py_include}")
  endif()
  set(stage "${TARVEX_STAGE_DIR}/py${tag}")
  set(pkg "${stage}/tarvex")
  message(STATUS "tarvex: building for ${py} (${tag}, ${ext_suffix})")

  tarvex_python_module(email_${tag} "${py_include}" "${ext_suffix}" "${pkg}" email
    ${TARVEX_EXTENSION_SOURCES})
  target_link_libraries(email_${tag} PRIVATE tarvex_hostcore)
  target_include_directories(email_${tag} PRIVATE ${PROJECT_SOURCE_DIR}/runtime ${PROJECT_SOURCE_DIR}/host ${PROJECT_SOURCE_DIR}/common
    ${TARVEX_GENERATED_DIR}/ext)
  if(TARVEX_EXTENSION_GENERATED_DEPS)
    add_dependencies(email_${tag} ${TARVEX_EXTENSION_GENERATED_DEPS})
  endif()

  tarvex_python_module(pymirel_${tag} "${py_include}" "${ext_suffix}" "${pkg}" pymirel
    ${PROJECT_SOURCE_DIR}/python/tarvex/pymirel.cpp)
  tarvex_python_module(pyrask_${tag} "${py_include}" "${ext_suffix}" "${pkg}" pyrask
    ${PROJECT_SOURCE_DIR}/python/tarvex/pyrask.cpp)
  if(TARVEX_BUILD_TESTS)
    tarvex_python_module(probe_${tag} "${py_include}" "${ext_suffix}" "${stage}" _tarvex_probe
      ${PROJECT_SOURCE_DIR}/tests/probe/probe.cpp)
    # The value converters and builders, driven directly.
    tarvex_python_module(values_probe_${tag} "${py_include}" "${ext_suffix}" "${stage}" _tarvex_values_probe
      ${PROJECT_SOURCE_DIR}/tests/probe/values_probe.cpp
      ${PROJECT_SOURCE_DIR}/runtime/values.cpp
      ${PROJECT_SOURCE_DIR}/runtime/values_decimal.cpp
      ${PROJECT_SOURCE_DIR}/runtime/unicode_view.cpp
      ${PROJECT_SOURCE_DIR}/host/startup_errors.cpp)
    target_include_directories(values_probe_${tag} PRIVATE ${PROJECT_SOURCE_DIR}/runtime ${PROJECT_SOURCE_DIR}/host ${PROJECT_SOURCE_DIR}/common)
    # The wrapper runtime against scripted host tables and managed entries.
    tarvex_python_module(runtime_probe_${tag} "${py_include}" "${ext_suffix}" "${stage}" _tarvex_runtime_probe
      ${PROJECT_SOURCE_DIR}/tests/probe/runtime_probe.cpp
      ${PROJECT_SOURCE_DIR}/runtime/enum_classes.cpp
      ${PROJECT_SOURCE_DIR}/runtime/wrapper.cpp
      ${PROJECT_SOURCE_DIR}/runtime/registry.cpp
      ${PROJECT_SOURCE_DIR}/runtime/descriptors.cpp
      ${PROJECT_SOURCE_DIR}/host/startup_errors.cpp)
    target_include_directories(runtime_probe_${tag} PRIVATE ${PROJECT_SOURCE_DIR}/runtime ${PROJECT_SOURCE_DIR}/host ${PROJECT_SOURCE_DIR}/common)
  endif()

  # Pure-Python files of the package and the reference managed side.
  file(GLOB py_files "${PROJECT_SOURCE_DIR}/python/tarvex/*.py")
  # The type stubs (tarvex/email/**/__init__.pyi beside the extension file) and
  # py.typed, copied only when they change: suites may be reading the tree while
  # a later build step runs the staging targets again.
  set(stubs_stamp "${stage}/.stubs-staged")
  add_custom_command(OUTPUT "${stubs_stamp}"
    COMMAND ${CMAKE_COMMAND} -E copy_directory "${TARVEX_GENERATED_DIR}/stubs/tarvex" "${pkg}"
    COMMAND ${CMAKE_COMMAND} -E touch "${stubs_stamp}"
    DEPENDS ${TARVEX_GENERATED_STUBS}
    COMMENT "staging the type stubs for py${tag}" VERBATIM)
  add_custom_target(stage_${tag} ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory "${pkg}/_clr/netcore8.0" "${pkg}/_clr/assemblies/pylumbard"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${py_files} "${pkg}/"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:tarvex_coreclrwrap> $<TARGET_FILE:tarvex_refcoreclr> "${pkg}/_clr/netcore8.0/"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:tarvex_interop> "${pkg}/_clr/assemblies/pylumbard/"
    DEPENDS ${py_files} "${stubs_stamp}" tarvex_coreclrwrap tarvex_refcoreclr tarvex_interop
    COMMENT "staging tarvex for py${tag}" VERBATIM)
  # The PyInstaller hook folders (every folder get_pyinstaller_hook_dirs names).
  file(GLOB hook_files CONFIGURE_DEPENDS RELATIVE "${PROJECT_SOURCE_DIR}/python/tarvex"
       "${PROJECT_SOURCE_DIR}/python/tarvex/__pyinstaller/*" "${PROJECT_SOURCE_DIR}/python/tarvex/*/__pyinstaller/*")
  set(hook_commands "")
  set(hook_sources "")
  foreach(f IN LISTS hook_files)
    get_filename_component(d "${f}" DIRECTORY)
    list(APPEND hook_commands COMMAND ${CMAKE_COMMAND} -E make_directory "${pkg}/${d}"
         COMMAND ${CMAKE_COMMAND} -E copy_if_different "${PROJECT_SOURCE_DIR}/python/tarvex/${f}" "${pkg}/${d}/")
    list(APPEND hook_sources "${PROJECT_SOURCE_DIR}/python/tarvex/${f}")
  endforeach()
  add_custom_target(stage_hooks_${tag} ALL ${hook_commands} DEPENDS ${hook_sources}
    COMMENT "staging the PyInstaller hooks for py${tag}" VERBATIM)
  # The staged Python files' bytecode, compiled by the tree's own interpreter as pip
  # compiles an installed package, so that the tree imports as an install does
  # (compileall leaves an up-to-date .pyc alone). A wheel leaves these out.
  add_custom_target(bytecode_${tag} ALL
    COMMAND "${py}" -m compileall -q "${pkg}"
    COMMENT "compiling the bytecode of tarvex for py${tag}" VERBATIM)
  add_dependencies(bytecode_${tag} stage_${tag} stage_hooks_${tag})
  # Everything of this interpreter, so that scripts/build.sh can build and report
  # one interpreter at a time.
  add_custom_target(interpreter_${tag})
  add_dependencies(interpreter_${tag} email_${tag} pymirel_${tag} pyrask_${tag} stage_${tag} stage_hooks_${tag}
    bytecode_${tag})
  # and its suite's test-only modules, apart, so that the example builds none of them
  add_custom_target(interpreter_tests_${tag})
  if(TARVEX_BUILD_TESTS)
    add_dependencies(interpreter_tests_${tag} probe_${tag} values_probe_${tag} runtime_probe_${tag})
  endif()
  # tab-separated: a folder's name may hold blanks, never a tab
  set(TARVEX_STAGED_TAGS ${TARVEX_STAGED_TAGS} "${tag}\t${py}\t${stage}" PARENT_SCOPE)
endfunction()
