// The platform functions the library takes from DLLs other than KERNEL32.
// VERSION.dll and WINSPOOL.DRV are not KnownDLLs: had the library imported
// them by name, the loader would look for them in the calling program's
// folder first, so a DLL planted beside a setup program would be bound. The
// library loads them itself, by full path from the system directory, and
// calls them through the Bound functions below; its import table names
// KERNEL32 only.
#ifndef QUVDB_SYSTEM_DLLS_H
#define QUVDB_SYSTEM_DLLS_H

#include <windows.h>

// Loads each system DLL not yet bound from systemDirectory (the text
// GetSystemDirectoryA gave) and finds its functions by name. A module is
// bound once for the process and kept to its end; one that cannot be loaded,
// or lacks a function, is left unbound (its reference released) and is tried
// again on the next call. Any number of threads may call it at once. Never
// called from DllMain: loading a library there can deadlock on the loader's
// lock. The last-error code is left as it was.
void BindSystemDlls(LPCSTR systemDirectory);

// The platform functions of the same names, once their module is bound;
// until then each fails as the platform function fails (0 or FALSE, with
// ERROR_MOD_NOT_FOUND), its outputs untouched.
DWORD BoundGetFileVersionInfoSizeA(LPCSTR path, LPDWORD handle);
BOOL BoundGetFileVersionInfoA(LPCSTR path, DWORD handle, DWORD size, LPVOID data);
BOOL BoundVerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID *value, PUINT length);
BOOL BoundGetPrinterDriverDirectoryA(LPSTR server, LPSTR environment, DWORD level, LPBYTE buffer,
                                     DWORD size, LPDWORD needed);

#endif
