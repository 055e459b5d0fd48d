// What the module locator offers: the newest installed copy of each of a
// few modules, found by one search.
#ifndef QUVDB_LOCATOR_H
#define QUVDB_LOCATOR_H

#include <windows.h>

// The best copy of one module found so far by a search.
typedef struct BEST_CANDIDATE {
    CHAR Path[MAX_PATH]; // copy chosen so far; empty when none
    DWORD VersionLS;     // newest copy with a version resource
    DWORD VersionMS;
    DWORD TimeLow;       // newest copy without one, by creation time
    DWORD TimeHigh;
} BEST_CANDIDATE;

// The most modules one search looks for: a model's main and resource module.
#define MAX_WANTED_MODULES 2

// One module a search looks for. Path is a buffer of PathSize bytes that
// holds the module's bare file name until TakeModulePath writes the chosen
// copy's path over it.
typedef struct WANTED_MODULE {
    LPSTR Path;
    DWORD PathSize;
    DWORD Required;      // the packed version the newest versioned copy must reach
    BOOL Searched;       // FALSE: the system directory could not be had
    BEST_CANDIDATE Best; // the module's own best copy
} WANTED_MODULE;

// Sets up a wanted module over path (a buffer of pathSize bytes holding the
// name); nothing is searched yet.
void WantModule(WANTED_MODULE *module, LPSTR path, DWORD pathSize, DWORD required);

// One search for count modules (at most MAX_WANTED_MODULES): one look at the
// system directory for each, in order, and, on the NT family, one walk of
// the whole printer driver directory tree in which every file is compared
// with each name. A name that is not a bare file name is not searched for.
// Each module keeps its own best copy; no path is written yet. Keeps
// nothing from call to call: any number of threads may search at once.
// Folder links in the driver tree are not followed.
void SearchModules(WANTED_MODULE *modules, DWORD count);

// Writes the path of the module's chosen copy over its name (the empty text
// when none was found; the name unchanged when the system directory could
// not be had). Returns 0, ERROR_INVALID_DLL when the newest versioned copy
// packs below the required version, or ERROR_DLL_NOT_FOUND.
DWORD TakeModulePath(WANTED_MODULE *module);

#endif
