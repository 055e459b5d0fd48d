// The path resolutions behind GetResDLLName: each reads the model's section
// anew and searches for one of its modules.
#ifndef QUVDB_MODULE_PATH_H
#define QUVDB_MODULE_PATH_H

#include <windows.h>

// Writes the size the path needs (its length plus 1) at *size and, when out
// is not null and *size is at least that, copies the path into out.
// Returns 0 or the search's error code.
DWORD GetLoadDllPath(LPCSTR model, LPSTR out, LONG *size);
DWORD GetResDllPath(LPCSTR model, LPSTR out, LONG *size);

#endif
