// Import-table patching of the loaded QUVDB32.dll (Windows builds only):
// the suite's faults and the bench's call counts go through it.
#pragma once

#include <windows.h>

// Points QUVDB32.dll's import of function from dll at replacement; returns
// what the slot held before (to put back the same way), or null when the
// DLL is not loaded or does not import it. Aborts when the DLL is not of
// this program's width.
void *PatchImport(const char *dll, const char *function, void *replacement);
