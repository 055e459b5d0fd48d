# What every shipped image (QUVDB32.dll, quvdb.exe) is linked with: a PDB
# beside it for Windows debuggers, named in its CodeView record by its bare
# file name; no DWARF or symbol table in the image (the PDB has what a
# debugger needs; lld keeps the DWARF of MinGW's GCC-built libraries, so it
# is stripped after the link, the debug directory kept); no
# builder's folder and no link time, so the same sources give the same
# image and PDB (lld's PDB signature is a hash of the output); the
# mitigations (ASLR, DEP, high-entropy ASLR at x64, NO_SEH at 32 bits: the
# images raise and catch no SEH exception); the oldest Windows it runs on
# in its header (docs/reference/security.md says why each); and a valid
# checksum, which lld leaves at 0. The suite runs the images so made: they
# are installed as they are. A program that adds this folder with its own
# GCC toolchain (GNU ld) gets the mitigations, the versions and no link
# time, and no PDB.
# quvdb_ship_image(TARGET MAJOR.MINOR): MAJOR.MINOR is the Windows version.
function(quvdb_ship_image target version)
  string(REPLACE "." ";" parts ${version})
  list(GET parts 0 major)
  list(GET parts 1 minor)
  target_link_options(${target} PRIVATE
    -Wl,--no-insert-timestamp
    -Wl,--dynamicbase -Wl,--nxcompat
    -Wl,--major-os-version=${major} -Wl,--minor-os-version=${minor}
    -Wl,--major-subsystem-version=${major} -Wl,--minor-subsystem-version=${minor})
  if(QUVDB_X64)
    target_link_options(${target} PRIVATE -Wl,--high-entropy-va)
  else()
    target_link_options(${target} PRIVATE -Wl,--no-seh)
  endif()
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  find_program(QUVDB_LLVM_OBJCOPY NAMES llvm-objcopy-14 llvm-objcopy REQUIRED)
  target_link_options(${target} PRIVATE
    -Wl,--pdb= -Wl,--Xlink=-pdbaltpath:%_PDB% -Wl,--Xlink=-pdbsourcepath:.)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${QUVDB_LLVM_OBJCOPY} --strip-debug $<TARGET_FILE:${target}>
    COMMAND ${QUVDB_SHIP_IMAGE_DIR}/pe-checksum $<TARGET_FILE:${target}>
    VERBATIM)
endfunction()
set(QUVDB_SHIP_IMAGE_DIR ${CMAKE_CURRENT_LIST_DIR})
