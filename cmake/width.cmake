# The facts that differ between the library's two widths, in one table. The
# build, the packaging and the tests take them from here; C++ takes the ones
# it needs from the generated header quvdb_width.h (QUVDB_WIDTH_INCLUDE),
# which only the stand-in and the tests include: the library's own sources
# know no width.
#
# Each row is one fact: its value at 32 bits, then at 64 bits.
#                                 32-bit (i686, PE32)     64-bit (x86-64, PE32+)
set(QUVDB_WIDTH_DRIVER_FOLDER     w32x86                  x64)                      # the spooler's driver folder of a process of the width
set(QUVDB_WIDTH_ENVIRONMENT       "Windows NT x86"        "Windows x64")            # that process's printer environment
set(QUVDB_WIDTH_WINEARCH          win32                   win64)                    # Wine's prefix width; also the zip's suffix
set(QUVDB_WIDTH_PE_MACHINE        i386                    AMD64)                    # the image's machine
set(QUVDB_WIDTH_DLLTOOL_MACHINE   i386                    i386:x86-64)              # dlltool -m
set(QUVDB_WIDTH_LLD_MACHINE       x86                     x64)                      # lld-link /machine:
set(QUVDB_WIDTH_MSVC_TARGET       i686-pc-windows-msvc    x86_64-pc-windows-msvc)   # clang-cl --target=
set(QUVDB_WIDTH_DLL_ENTRY         _DllEntry@12            DllEntry)                 # the DLL's entry point (sets the stack guard)
set(QUVDB_WIDTH_DLL_MAIN          _DllMain@12             DllMain)                  # a plain DllMain as entry point (the suite's own DLLs)
set(QUVDB_WIDTH_TOOL_ENTRY        _ToolEntry              ToolEntry)                # quvdb.exe's entry point (sets the guard, then the C runtime's)
set(QUVDB_WIDTH_DECORATED         ON                      OFF)                      # stdcall's @N in the export list
set(QUVDB_WIDTH_MINGW_TOOLCHAIN   mingw-i686.cmake        mingw-x86_64.cmake)       # in cmake/
set(QUVDB_WIDTH_MINGW_TRIPLE      i686-w64-mingw32        x86_64-w64-mingw32)       # MinGW-w64's compiler prefix
set(QUVDB_WIDTH_HOST_ARCH         i386                    x86_64)                   # the host build's cmake/host-<arch>.cmake
set(QUVDB_WIDTH_PRESET_WINDOWS    windows                 windows-x64)
set(QUVDB_WIDTH_PRESET_HOST       host                    host-x64)

# quvdb_width_fact(FACT BITS VARIABLE): one cell of the table, for 32 or 64.
function(quvdb_width_fact fact bits variable)
  if(bits EQUAL 32)
    list(GET QUVDB_WIDTH_${fact} 0 value)
  elseif(bits EQUAL 64)
    list(GET QUVDB_WIDTH_${fact} 1 value)
  else()
    message(FATAL_ERROR "quvdb_width_fact: ${bits} is no width of the library")
  endif()
  set(${variable} "${value}" PARENT_SCOPE)
endfunction()

# The build's own width, and each fact of it as QUVDB_<FACT>.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(QUVDB_X64 ON)
  set(QUVDB_BITS 64)
  set(QUVDB_OTHER_BITS 32)
elseif(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(QUVDB_X64 OFF)
  set(QUVDB_BITS 32)
  set(QUVDB_OTHER_BITS 64)
else()
  message(FATAL_ERROR "QUVDB32 is built for 32-bit x86 or x86-64: configure with a preset")
endif()
foreach(fact DRIVER_FOLDER ENVIRONMENT WINEARCH PE_MACHINE DLLTOOL_MACHINE LLD_MACHINE MSVC_TARGET
        DLL_ENTRY DLL_MAIN TOOL_ENTRY DECORATED MINGW_TOOLCHAIN MINGW_TRIPLE HOST_ARCH PRESET_WINDOWS PRESET_HOST)
  quvdb_width_fact(${fact} ${QUVDB_BITS} QUVDB_${fact})
endforeach()

set(QUVDB_WIDTH_INCLUDE ${PROJECT_BINARY_DIR}/width)
file(CONFIGURE OUTPUT ${QUVDB_WIDTH_INCLUDE}/quvdb_width.h CONTENT [[
/* Made by the build from cmake/width.cmake: the facts of this build's width
 * that the stand-in and the tests need. */
#ifndef QUVDB_WIDTH_H
#define QUVDB_WIDTH_H
#define QUVDB_BITS @QUVDB_BITS@
#define QUVDB_DRIVER_FOLDER "@QUVDB_DRIVER_FOLDER@"
#define QUVDB_PRINTER_ENVIRONMENT "@QUVDB_ENVIRONMENT@"
#endif
]] @ONLY)
