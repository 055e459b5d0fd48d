// The fixture the lookup, enumeration and memory scenarios share: the
// database, the driver tree with its module copies, and one call of each
// export with its result checked.
#pragma once

#include <windows.h>
#include "quvdb32.h"

#include "bench_paths.h"

#include <cstdint>
#include <string>
#include <vector>

// The module and resource module of "Bench Model".
const char *const kModule = "BENCHMOD.DLL";
const char *const kResource = "BENCHRES.DLL";
const int kFilesPerFolder = 16;

// Both end the run (exit 1) when the file cannot be written.
void WriteText(const std::string &path, const std::string &text);
void WriteModule(const std::string &path, uint16_t major, uint16_t minor);

// "Bench Model" (BENCHMOD.DLL, BENCHRES.DLL, 1.1.0.0) and models - 1 others,
// with a write time of its own each time.
void WriteDatabase(int models);

// A balanced tree below the driver directory, 16 files a folder.
struct TREE {
    int folders = 0;
    std::vector<std::string> placed; // module copies in the tree
};

// Grows the tree to hold files files (folders are only ever added), and
// puts the module copies at depth 1, halfway down and at the deepest folder.
void GrowTree(TREE *tree, int files);
// The driver directory as it was before the first tree.
void RemoveTreeContents();

// The first failed call is reported on stderr; the run then ends with 1.
extern bool g_failed;
void Check(bool ok, const char *what);

// The buffers the enumeration calls fill, sized by the scenario.
extern std::vector<PRINTERDB_RECORD> g_records;
extern std::vector<char> g_names;

// One call of each export on "Bench Model" (the enumerations: the count or
// size query, then the filling call).
void CallGetResDLLName();
void CallGetPrinterDB();
void CallEnumPrinterDB();
void CallEnumPrinterModel();
void CallGetPrinterModelName();
