# An export or import list for the build's width. The lists are written
# once, with i386's stdcall decorations (Name@N); x64 has one calling
# convention and no decorations, so its list is the same names and
# ordinals with the @N suffixes taken off, written into the build folder.
#   quvdb_def_for_width(SOURCE OUTPUT_NAME VARIABLE)
function(quvdb_def_for_width source output_name variable)
  if(QUVDB_DECORATED)
    set(${variable} ${source} PARENT_SCOPE)
    return()
  endif()
  file(READ ${source} text)
  string(REGEX REPLACE "([A-Za-z_][A-Za-z0-9_]*)@[0-9]+" "\\1" text "${text}")
  string(REPLACE "; stdcall exports; the link strips the @N suffixes, so callers find the\n; undecorated names."
    "; x64 exports: the same names and ordinals as the 32-bit list, undecorated." text "${text}")
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${output_name})
  file(CONFIGURE OUTPUT ${output} CONTENT "${text}" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  set(${variable} ${output} PARENT_SCOPE)
endfunction()
