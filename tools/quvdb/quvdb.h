// The quvdb tool: what its source files offer each other. The tool reads the
// model database through the five exports of QUVDB32, and through the
// platform's own profile and version functions only for what the exports do
// not tell: the raw values of a section, the section names as the file holds
// them, and the version of a copy that a lookup chose.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "quvdb32.h"
#include "rules.h"

enum { EXIT_ALL_WELL = 0, EXIT_PROBLEM = 1, EXIT_USAGE = 2 };

enum { MAX_THREADS = 1024 };

// The database may change between a count and a copy: so many tries.
const int kEnumerationTries = 5;

struct OPTIONS {
    bool json = false;
    bool names = false;  // list --names
    unsigned threads = 0;  // check -j N; 0: one for each processor
};

// ---- text.cpp: versions, error names, JSON ----
std::string PackedVersionText(DWORD packed);           // "1.1.2.0"
std::string FileVersionText(DWORD ms, DWORD ls);       // "1.256.0.0"
DWORD PackModuleVersion(DWORD ms, DWORD ls);             // each group's low 8 bits
const char* ErrorName(DWORD code);                     // "ERROR_INVALID_DLL", or "error"
std::string ErrorHead(DWORD code);                     // "ERROR_INVALID_DLL (1154)"
// An ANSI text as a JSON string: converted from the ANSI code page to UTF-8,
// quoted and escaped.
std::string JsonText(const std::string& ansi);
std::string JsonTextOrNull(bool present, const std::string& ansi);

// ---- ansi.cpp: the ANSI code page ----
std::string AnsiToUtf8(const std::string& ansi);

// ---- platform.cpp: what the exports do not tell ----
// The platform's folders, as it reports them at the call.
std::string WindowsFolder();
std::string SystemFolder();
std::string DriverFolder();   // empty when the spooler gives none
bool IsNtFamily();
std::string DatabasePath();      // the Windows directory and "\quvdb.ini"
bool DatabaseExists();
// The sections' names in file order, duplicates included.
std::vector<std::string> ReadSectionNames();
// A key's value as the library reads it (260 bytes at most); "" when absent.
std::string ReadValue(const std::string& section, const char* key);
// The file version of a module; false when it has no version resource.
bool ReadFileVersion(const std::string& path, DWORD* ms, DWORD* ls);
// The two words of the file version out of a version block of size bytes,
// where the root query put fixed: false unless they lie wholly inside it.
bool CopyFileVersion(const void* block, size_t size, const void* fixed, DWORD* ms, DWORD* ls);

// ---- lookup.cpp: one model through GetPrinterDB ----
struct MODULE_FACT {
    std::string name;         // the database's value
    bool named = false;       // the value is there
    std::string path;         // the copy chosen
    bool found = false;
    bool hasVersion = false;  // the chosen copy's version resource
    DWORD versionMS = 0, versionLS = 0;
};

struct LOOKUP {
    std::string model;
    bool ok = false;
    DWORD error = 0;
    bool requiredKnown = false;  // the section and its three keys are there
    DWORD required = 0;
    MODULE_FACT load, res;
    bool resLookedAt = false;
    std::string message;         // on failure: what is wrong and what to do
};

LOOKUP LookupModel(const std::string& model);
std::string LookupJson(const LOOKUP& lookup);
void PrintLookup(const LOOKUP& lookup);

// ---- problems.cpp: faults of the database itself ----
struct PROBLEM {
    std::string model;  // the section's name as the file holds it
    const char* kind;   // name-cut, name-comma, duplicate-section, key-missing,
                        // not-bare-name, version-text
    std::string message;
};

std::vector<PROBLEM> FindDatabaseProblems();

// ---- model_names.cpp: the joined model names ----
// The names as enumerate (EnumPrinterModel) joins them, asked for their size
// and then copied, again while the database changes in between. Returns the
// count of the call that gave the text; 0, with *error, when it fails or the
// database keeps changing.
DWORD ReadModelNames(PFN_ENUMPRINTERMODEL enumerate, std::string* text, DWORD* error);

// ---- threads.cpp: threads, the clock and the terminal ----
typedef void (*WORK)(void* context);
unsigned ProcessorCount();  // at least 1
// Runs work(context) on count threads at once and returns when all have
// ended, calling tick(tickContext), when given, on this thread whenever a
// tenth of a second passes meanwhile. Returns how many threads it could
// start: 0 when it could start none, and then nothing ran.
unsigned RunOnThreads(unsigned count, WORK work, void* context, WORK tick, void* tickContext);
unsigned long MillisecondsNow();  // a clock that only goes forward; it wraps
bool StderrIsTerminal();          // a terminal, not a file or pipe

// ---- check_models.cpp: every model looked up ----
// The progress line that check draws on stderr, when it does.
struct PROGRESS {
    unsigned long start = 0;  // MillisecondsNow() when the lookups began
    size_t width = 0;         // of the line drawn last; 0: none is standing
};

// The lookups in the order of records, made on up to threads threads. With
// progress, a line on stderr tells how far they are; it is left standing,
// for ClearProgress to take away.
std::vector<LOOKUP> LookupModels(const std::vector<PRINTERDB_RECORD>& records, unsigned threads,
                                 PROGRESS* progress);
void ClearProgress(PROGRESS* progress);

// ---- commands.cpp ----
int RunList(const OPTIONS& options);
int RunLookup(const OPTIONS& options, const std::string& model);
int RunCheck(const OPTIONS& options);
// The models as EnumPrinterDB lists them; false, with a message written,
// when there is no database.
bool EnumerateModels(std::vector<PRINTERDB_RECORD>* records);
