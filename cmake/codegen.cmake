# The generator: reads api/ and writes the C++ of the extension and of the
# reference managed side into the build tree. It runs at configure time, and
# the configuration is redone whenever the description or the generator
# changes, so the list of generated files is always current.
set(TARVEX_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
file(GLOB_RECURSE tarvex_api_files CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/api/*.api"
     "${PROJECT_SOURCE_DIR}/api/*.check" "${PROJECT_SOURCE_DIR}/api/*.types" "${PROJECT_SOURCE_DIR}/api/*.data")
file(GLOB tarvex_codegen_files CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/codegen/*.py")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${tarvex_api_files} ${tarvex_codegen_files}
             "${PROJECT_SOURCE_DIR}/common/generic_tables.h")

list(GET TARVEX_PYTHONS 0 tarvex_codegen_python)
if(NOT tarvex_codegen_python)
  find_program(tarvex_codegen_python python3 REQUIRED)
endif()
execute_process(
  COMMAND "${tarvex_codegen_python}" "${PROJECT_SOURCE_DIR}/codegen/generate.py"
          "${PROJECT_SOURCE_DIR}/api" "${TARVEX_GENERATED_DIR}"
  RESULT_VARIABLE tarvex_codegen_rc ERROR_VARIABLE tarvex_codegen_err)
if(NOT tarvex_codegen_rc EQUAL 0)
  message(FATAL_ERROR "the binding description does not check:\n${tarvex_codegen_err}")
endif()
file(STRINGS "${TARVEX_GENERATED_DIR}/manifest.txt" tarvex_generated)
set(TARVEX_GENERATED_EXT_SOURCES "")
set(TARVEX_GENERATED_REFCLR_SOURCES "")
set(TARVEX_GENERATED_STUBS "")
foreach(f IN LISTS tarvex_generated)
  if(f MATCHES "^ext/.*\\.cpp$")
    list(APPEND TARVEX_GENERATED_EXT_SOURCES "${TARVEX_GENERATED_DIR}/${f}")
  elseif(f MATCHES "^refclr/.*\\.cpp$")
    list(APPEND TARVEX_GENERATED_REFCLR_SOURCES "${TARVEX_GENERATED_DIR}/${f}")
  elseif(f MATCHES "^stubs/")
    list(APPEND TARVEX_GENERATED_STUBS "${TARVEX_GENERATED_DIR}/${f}")
  endif()
endforeach()
