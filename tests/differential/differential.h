// The differential driver: the same inputs through the library on both
// platforms (the host stand-in, and Wine), each answer printed as one line
// of a canonical transcript. Two transcripts are compared line by line
// (compare-transcripts); a case starts with a line "== <kind> <name>", so
// the first differing line names its case and seed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

// Printable ASCII as is, '\' and '"' and every other byte as \xNN.
std::string Escape(const char *bytes, size_t length);
std::string EscapeText(const char *text); // up to its NUL
// A bounded field: up to its NUL or its size, and "!unterminated" when no NUL.
std::string EscapeField(const char *field, size_t size);

// One transcript line, ended by "\n" whatever the platform.
void Say(const char *format, ...)
#ifdef __GNUC__
    __attribute__((format(printf, 1, 2)))
#endif
    ;
// A case header: "== kind name".
void BeginCase(const char *kind, const std::string &name);

// While on, lines are marked "host-only: " (cases that Wine cannot run
// safely); compare-transcripts leaves such lines out.
void SetHostOnly(bool on);

// A seeded generator of 32-bit numbers, the same sequence on every build.
struct Random {
    uint32_t state;
    explicit Random(uint32_t seed);
    uint32_t Next();
    uint32_t Below(uint32_t n); // 0 .. n-1
    bool OneIn(uint32_t n);
};

// The database cases: seeds first .. first+count-1.
void RunDatabaseCases(uint32_t first, uint32_t count);
// Writes the database of one seed to stdout, to reproduce a case by hand.
void PrintDatabase(uint32_t seed);
// Seeded trees of copies of one module, looked up with GetPrinterDB.
void RunTreeCases(uint32_t first, uint32_t count);
// Real module files, one host path a line in listFile.
void RunModuleFiles(const char *listFile);
// Module files made here with damaged version resources.
void RunDamagedModules();
// Those module files, each with what was damaged.
std::vector<std::pair<std::string, std::vector<unsigned char>>> DamagedModuleLayouts();
// Prints the paths read from stdin that name PE files (host only).
int FilterPeFiles();

// Shared by the module cases: the packed version that the lookups find for
// the module bytes placed in the system directory under fileName. Without
// platformReads the version functions are called on the host only (their
// lines marked host-only): Wine's fault on the file.
void ReportModule(const std::string &fileName, const std::vector<unsigned char> &bytes,
                  bool platformReads = true);
