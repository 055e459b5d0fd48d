// The quvdb tool: what its source files offer each other. The tool reads the
// model database through the five exports of QUVDB32, and through the
// platform's own profile and version functions only for what the exports do
// not tell: the raw values of a section, the section names as the file holds
// them, and the version of a copy that a lookup chose.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>
#include <unordered_set>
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

// ---- version_text.cpp: versions as text ----
std::string PackedVersionText(DWORD packed);           // "1.1.2.0"
std::string FileVersionText(DWORD ms, DWORD ls);       // "1.256.0.0"

// ---- error_names.cpp ----
const char* ErrorName(DWORD code);                     // "ERROR_INVALID_DLL", or "error"
std::string ErrorHead(DWORD code);                     // "ERROR_INVALID_DLL (1154)"

// ---- text.cpp: texts as the output writes them ----
// An ANSI text as a JSON string: converted from the ANSI code page to UTF-8,
// quoted and escaped.
std::string JsonText(const std::string& ansi);
std::string JsonTextOrNull(bool present, const std::string& ansi);
// A text as the text output shows it: each control byte as \xHH (a name
// read from a damaged database must not drive the terminal), the rest as is.
std::string ShownText(const std::string& text);

// ---- ansi.cpp: the ANSI code page ----
std::string AnsiToUtf8(const std::string& ansi);

// ---- folders.cpp: the platform's folders and family ----
// The platform's folders, as it reports them at the call.
std::string WindowsFolder();
std::string SystemFolder();
std::string DriverFolder();   // empty when the spooler gives none
bool IsNtFamily();
// Binds the version and spooler functions (system_dlls.h's Bound ones) from
// the system directory, once per process; before their first call. Until a
// module is bound its functions fail as the platform's fail.
void BindPlatformDlls();

// ---- database_file.cpp: the database file, for what the exports do not tell ----
std::string DatabasePath();      // the Windows directory and "\quvdb.ini"
// Why the database gives no models, as far as the file system tells.
enum DATABASE_STATE {
    DATABASE_READABLE,    // a file that opens: it holds no section
    DATABASE_MISSING,     // no such file
    DATABASE_FOLDER,      // a folder of that name
    DATABASE_UNREADABLE,  // there, but it does not open: *error says why
};
DATABASE_STATE ReadDatabaseState(DWORD* error);
// The sections' names in file order, duplicates included.
std::vector<std::string> ReadSectionNames();
// A key's value as the library reads it (kValueBytes at most); "" when absent.
const size_t kValueBytes = MAX_PATH - 1;
std::string ReadValue(const std::string& section, const char* key);
// The length of the whole value, with *whole; when it is longer than
// kValueLengthBound bytes, that length less 1 and *whole false.
const DWORD kValueLengthBound = 64u << 20;
size_t ReadValueLength(const std::string& section, const char* key, bool* whole);

// ---- platform.cpp: a module's version, through the platform's functions ----
// What a module's version resource gives, as a search of the library reads it.
enum VERSION_STATE {
    VERSION_NONE,        // no version resource: the copy competes by creation time
    VERSION_READ,        // the file version, in *ms and *ls
    VERSION_UNREADABLE,  // a resource whose block cannot be read or queried
};
VERSION_STATE ReadVersionState(const std::string& path, DWORD* ms, DWORD* ls);
// The file version of a module; false when it has none that can be read.
bool ReadFileVersion(const std::string& path, DWORD* ms, DWORD* ls);
// The two words of the file version out of a version block of size bytes,
// where the root query put fixed: false unless they lie wholly inside it.
bool CopyFileVersion(const void* block, size_t size, const void* fixed, DWORD* ms, DWORD* ls);

// ---- copies.cpp: the copies of a module that a search meets ----
struct MODULE_COPY {
    std::string path;
    VERSION_STATE state = VERSION_NONE;
    DWORD versionMS = 0, versionLS = 0;  // with VERSION_READ
    FILETIME created = {0, 0};
};

// The entries called name where a search of the library looks, in the order
// it considers them: the system directory's entry of that name, then, on the
// NT family, every file of that name in the printer driver tree, depth first
// in listing order, folder links not entered. Nothing when name is no bare
// file name or the system directory cannot be had. Folders of the tree
// that cannot be listed are passed over, as the library passes them over;
// with unlisted, each is added there.
struct UNLISTED_FOLDER {
    std::string path;
    DWORD error;  // FindFirstFileA's
};
std::vector<MODULE_COPY> FindModuleCopies(const std::string& name,
                                          std::vector<UNLISTED_FOLDER>* unlisted = NULL);
// The folders of the printer driver tree that cannot be listed (none on the
// 9x family, which searches no tree).
std::vector<UNLISTED_FOLDER> FindUnlistedFolders();

// Which of those copies a search takes, as the library decides: the newest
// by file version among the versioned ones, the newest by creation time
// among those without a version resource, the one taken last chosen. A copy
// of file version 0.0.0.0, or whose version cannot be read, is never taken.
struct COPY_CHOICE {
    size_t chosen = std::string::npos;     // the path the search gives
    size_t versioned = std::string::npos;  // the copy whose version is compared
};
COPY_CHOICE ChooseCopy(const std::vector<MODULE_COPY>& copies);

// Why a copy that a search met was not taken ("has file version 0.0.0.0").
std::string PassedOverReason(const MODULE_COPY& copy);

// ---- lookup.cpp: one model through GetPrinterDB ----
struct MODULE_FACT {
    std::string name;         // the database's value
    bool named = false;       // the value is there
    std::string path;         // the copy chosen
    bool found = false;
    bool passedOver = false;  // not found, though copies are there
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

// The folded names of the database's sections (FoldedName), for a lookup
// that fails to tell whether the section is there.
typedef std::unordered_set<std::string> FOLDED_NAMES;
// With sections NULL, the lookup reads the names itself when it needs them.
LOOKUP LookupModel(const std::string& model, const FOLDED_NAMES* sections = NULL);
std::string LookupJson(const LOOKUP& lookup);
void PrintLookup(const LOOKUP& lookup);

// ---- progress.cpp: the line that check draws on stderr ----
typedef void (*WORK)(void* context);  // a piece of work for RunOnThreads
struct PROGRESS {
    bool shown = false;        // drawn at all: stderr a terminal, no --json
    unsigned long start = 0;   // MillisecondsNow() when check began
    size_t width = 0;          // of the line drawn last; 0: none is standing
    const char* phase = "";    // "looking up models", ...
    size_t total = 0;          // what the phase counts to; 0: it counts nothing
    std::atomic<size_t> done{0};
};
// A new phase, drawn at once (when shown).
void BeginPhase(PROGRESS* progress, const char* phase, size_t total);
void DrawProgress(void* progress);  // a WORK, for RunOnThreads' tick
// work(context) on up to threads threads while this thread redraws the line
// (when shown); on this thread alone when there is one and no line, or when
// no thread can be started. The line is drawn once more at the end and left
// standing, for ClearProgress to take away.
void RunPhase(unsigned threads, WORK work, void* context, PROGRESS* progress);
void ClearProgress(PROGRESS* progress);

// ---- problems.cpp: faults of the database itself ----
struct PROBLEM {
    std::string model;  // the section's name as the file holds it; a folder's path
                        // for folder-unlisted
    const char* kind;   // name-cut, name-comma, duplicate-section, key-missing,
                        // not-bare-name, version-text, value-too-long, folder-unlisted
    std::string message;
};

// The problems of the sections names (as ReadSectionNames gives them), in
// their order, checked on up to threads threads, the phase counted in
// progress; the other form reads the names and checks on this thread.
std::vector<PROBLEM> FindDatabaseProblems(const std::vector<std::string>& names, unsigned threads,
                                          PROGRESS* progress);
std::vector<PROBLEM> FindDatabaseProblems();
// A folder of the driver tree that no search can look in.
PROBLEM UnlistedFolderProblem(const UNLISTED_FOLDER& folder);

// ---- model_names.cpp: the joined model names ----
// The names as enumerate (EnumPrinterModel) joins them, asked for their size
// and then copied, again while the database changes in between. Returns the
// count of the call that gave the text; 0, with *error, when it fails or the
// database keeps changing.
DWORD ReadModelNames(PFN_ENUMPRINTERMODEL enumerate, std::string* text, DWORD* error);

// ---- threads.cpp: threads, the clock and the terminal ----
unsigned ProcessorCount();  // at least 1
// Runs work(context) on count threads at once and returns when all have
// ended, calling tick(tickContext), when given, on this thread whenever a
// tenth of a second passes meanwhile. Returns how many threads it could
// start: 0 when it could start none, and then nothing ran.
unsigned RunOnThreads(unsigned count, WORK work, void* context, WORK tick, void* tickContext);
unsigned long MillisecondsNow();  // a clock that only goes forward; it wraps
bool StderrIsTerminal();          // a terminal, not a file or pipe

// ---- check_models.cpp: every model looked up ----
// The lookups in the order of records, made on up to threads threads, the
// phase counted in progress.
std::vector<LOOKUP> LookupModels(const std::vector<PRINTERDB_RECORD>& records, unsigned threads,
                                 const FOLDED_NAMES* sections, PROGRESS* progress);

// ---- commands.cpp ----
int RunList(const OPTIONS& options);
int RunLookup(const OPTIONS& options, const std::string& model);
int RunCheck(const OPTIONS& options);
// The models as EnumPrinterDB lists them; false, with the call's error
// (ERROR_INSUFFICIENT_BUFFER: the database kept changing), when it fails.
bool EnumerateModels(std::vector<PRINTERDB_RECORD>* records, DWORD* error);
// What went wrong, on stderr: the real cause when there is no database.
void ReportModelsFailure(DWORD error);
