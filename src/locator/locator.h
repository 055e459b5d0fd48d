// What the module locator offers: the newest installed copy of a module.
#ifndef QUVDB_LOCATOR_H
#define QUVDB_LOCATOR_H

#include <windows.h>

// name: a buffer of nameSize bytes holding a bare file name. Looks for the file in
// the system directory and, on the NT family, in the whole printer driver
// directory tree; writes the path of the copy chosen over name (the empty
// text when none was found; name unchanged when the system directory cannot
// be had). Returns 0, ERROR_INVALID_DLL when the newest versioned copy packs
// below required, or ERROR_DLL_NOT_FOUND. Keeps nothing from call to call:
// any number of threads may search at once. Folder links in the driver tree
// are not followed.
DWORD GetDllPath(LPSTR name, DWORD nameSize, DWORD required);

#endif
