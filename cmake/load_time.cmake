# Link options that make the shared libraries cheaper to load: packed relative
# relocations (the tables of pointers in the generated code need tens of
# thousands of them) and an optimised dynamic symbol table. Options the linker
# does not take are left out.
include(CheckLinkerFlag)
set(TARVEX_LOAD_LINK_OPTIONS "")
foreach(flag IN ITEMS "-Wl,-O1" "-Wl,--hash-style=gnu" "-Wl,-z,pack-relative-relocs")
  string(MAKE_C_IDENTIFIER "TARVEX_LINKER_HAS${flag}" var)
  check_linker_flag(CXX "${flag}" ${var})
  if(${var})
    list(APPEND TARVEX_LOAD_LINK_OPTIONS "${flag}")
  endif()
endforeach()
