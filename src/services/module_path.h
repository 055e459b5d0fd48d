// What GetPrinterDB and GetResDLLName share: a model's two modules found by
// one search, each module's path taken in turn, and the size protocol by
// which GetResDLLName reports a path.
#ifndef QUVDB_MODULE_PATH_H
#define QUVDB_MODULE_PATH_H

#include <windows.h>
#include "../database/database.h"
#include "../locator/locator.h"

// A model's modules, in the order they are taken.
#define MAIN_MODULE 0     // LoadDLL, which must reach the section's Version
#define RESOURCE_MODULE 1 // ResDLL
typedef struct MODEL_MODULES {
    WANTED_MODULE Module[MAX_WANTED_MODULES];
} MODEL_MODULES;

// Reads model's section into *record and searches once for both of its
// modules, whose names stay in the record until they are resolved. FALSE
// when the section cannot be read (nothing is searched then).
BOOL FindModelModules(LPCSTR model, PRINTERDB_RECORD *record, MODEL_MODULES *modules);

// Writes the path of the chosen copy of module which (MAIN_MODULE or
// RESOURCE_MODULE) over its name in the record. Returns 0 or the search's
// error code, after passing failTrace to Trace.
DWORD ResolveModule(MODEL_MODULES *modules, DWORD which, LPCSTR failTrace);

// The size protocol of GetResDLLName for one resolved path: with no size
// pointer nothing is reported; with no buffer or a size of 0 the size the
// path needs (its length plus 1) is written at *size; a buffer that holds
// the path receives it and *size the size it needs; a smaller one is left
// as it is, with *size, and the answer is ERROR_INSUFFICIENT_BUFFER (after
// passing tooSmallTrace to Trace).
DWORD ReportModulePath(LPCSTR path, LPSTR buffer, LONG *size, LPCSTR tooSmallTrace);

#endif
