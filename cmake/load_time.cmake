# Link options that make the shared libraries cheaper to load: packed relative
# relocations (the tables of pointers in the generated code need tens of
# thousands of them) and an optimised dynamic symbol table. Options the linker
# does not take are left out.
#
# The C++ runtime is linked into each library, its symbols kept local
# (--exclude-libs): the interpreter does not load libstdc++ itself, and loading it
# (its relocations bind thousands of symbols) cost about 3M instructions of the
# import. The libraries talk to each other and to the interpreter only through C
# entry points and callback tables, so no C++ object, exception or allocation
# crosses from one copy of the runtime to another. The sanitizer build keeps the
# shared runtime, whose operator new the sanitizer replaces.
include(CheckLinkerFlag)
option(TARVEX_STATIC_CXX_RUNTIME "Link the C++ runtime into each library (not with the sanitizers)" ON)
set(TARVEX_LOAD_LINK_OPTIONS "")
set(tarvex_load_flags "-Wl,-O1" "-Wl,--hash-style=gnu" "-Wl,-z,pack-relative-relocs")
if(TARVEX_STATIC_CXX_RUNTIME AND NOT TARVEX_SANITIZE)
  list(APPEND tarvex_load_flags "-static-libstdc++" "-static-libgcc" "-Wl,--exclude-libs,ALL")
endif()
foreach(flag IN LISTS tarvex_load_flags)
  string(MAKE_C_IDENTIFIER "TARVEX_LINKER_HAS${flag}" var)
  check_linker_flag(CXX "${flag}" ${var})
  if(${var})
    list(APPEND TARVEX_LOAD_LINK_OPTIONS "${flag}")
  endif()
endforeach()

# Each shared library exports its entries alone, through a linker version script
# of cmake/exports/ (KIND.map): the C++ code the compiler emits with default
# visibility whatever the flags (std:: template instantiations, vtables, typeinfo,
# GNU-unique objects) stays local, so it never binds to, or is bound by, another
# library's copy in the process, and the loader has no C++ symbols to look up.
set(TARVEX_EXPORTS_DIR "${CMAKE_CURRENT_LIST_DIR}/exports")
#
# The script is copied into the calling folder's build tree and named relative to the
# folder the link runs in (the top of the build tree for Ninja, the target's own folder
# for make): CMake escapes a `$` of a link option's path twice, so an absolute path
# through a folder named `cost $HOME` would reach the shell as a variable.
function(tarvex_export_entries target kind)
  set(copy "${CMAKE_CURRENT_BINARY_DIR}/exports/${kind}.map")
  configure_file("${TARVEX_EXPORTS_DIR}/${kind}.map" "${copy}" COPYONLY)
  if(CMAKE_GENERATOR MATCHES "Ninja")
    file(RELATIVE_PATH map "${CMAKE_BINARY_DIR}" "${copy}")
  else()
    set(map "exports/${kind}.map")
  endif()
  target_link_options(${target} PRIVATE "-Wl,--version-script=${map}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${copy}")
endfunction()
