// What the test suite needs on both platforms, behind one interface: the
// fixture tree (database file and module files on drive C:), the platform
// variations and faults, and the leak counters. On Windows the faults patch
// the import address table of the loaded QUVDB32.dll; on the host they are
// the stand-in's hooks. Paths are Windows paths on both.
#pragma once

#include <windows.h>
#include <functional>
#include <string>
#include <vector>

#include "../../include/quvdb32.h"
#include "pe_writer.h"
// The faultable functions and FAULT_KIND, shared with the host stand-in (a
// plain header, no stand-in in it).
#include "../../host/include/quvdb_fault_calls.h"

// Starts a fresh fixture tree for one test; on the host a new root for C:.
void SetUpTree();
// Removes every file and folder written since SetUpTree.
void TearDownTree();
// Both: a fresh, empty tree in the middle of a test (one per row of a table).
void ResetTree();

// "C:\windows", the system directory, the printer driver directory.
std::string WindowsDirectory();
std::string SystemDirectory();
std::string DriverDirectory();

// Writes C:\windows\quvdb.ini byte for byte; its write time always changes,
// so a cached copy of an earlier text is never read.
void WriteDatabase(const std::string &bytes);
void RemoveDatabase();

// Writes a file at a Windows path (folders made as needed). Files written in
// turn get strictly increasing creation times. Returns the path.
std::string WriteTreeFile(const std::string &path, const std::vector<unsigned char> &bytes);
// A module with the given version, or none (hasVersion false).
std::string WriteModule(const std::string &path, const MODULE_REQUEST &request);
// A module of file version a.b.c.d, and one without a version resource.
MODULE_REQUEST Versioned(uint16_t a, uint16_t b, uint16_t c, uint16_t d);
MODULE_REQUEST Unversioned();
// A path in the system directory, and one below the driver directory.
std::string InSystem(const std::string &name);
std::string InTree(const std::string &rest);
std::string MakeFolder(const std::string &path);
// Removes one file written before; renames a folder (what was written inside
// it is then removed under its new name). False when the platform refused
// (on Windows, after trying again for a while while another thread of the
// test has the file open through the library).
bool RemoveTreeFile(const std::string &path);
bool RenameFolder(const std::string &from, const std::string &to);
// The functions that write or remove files are for one thread at a time:
// they keep the order and times of what was written (and, on Windows, the
// list that TearDownTree removes) without a lock.
// Puts at path another entry for the file at original, with the same content
// and creation time (a symbolic link on the host, a copy given the original's
// times on Windows). Returns path.
std::string WriteTwin(const std::string &path, const std::string &original);
// A symbolic link at path to target (a Windows path, which need not exist),
// its folders made as needed; false when it cannot be made (path taken).
// TearDownTree removes the link itself, never what it points to. Windows
// (Wine) lists a link to a folder as a folder and reparse point, a link to a
// file as that file, and a link to nothing not at all.
bool MakeLink(const std::string &path, const std::string &target);
// Host only: makes a folder unreadable; returns false on Windows.
bool MakeUnreadable(const std::string &path);
// Host only: runs body in a child process without root's rights (user and
// group 65534), where permission bits hold, and hands back the text that body
// returns. False on Windows, or when the child cannot drop its rights or
// reach the tree.
bool RunUnprivileged(const std::function<std::string()> &body, std::string *text);


// Makes a platform call of the library fail or report something else:
// "GetWindowsDirectoryA" (FAULT_FAIL, FAULT_TOO_LONG), "GetSystemDirectoryA"
// (FAULT_FAIL, FAULT_TOO_LONG, FAULT_BUFFER_SIZE), "GetVersionExA",
// "GetPrinterDriverDirectoryA", "OpenFile", "GetFileVersionInfoA",
// "VerQueryValueA" (FAULT_FAIL, FAULT_OUTSIDE), "CreateFileA", "ReadFile"
// (FAULT_FAIL).
void SetFault(const char *function, FAULT_KIND kind);
// Runs action just before the library's nth GetSystemDirectoryA call from now
// (1 = the next), once; n = 0 turns it off. Every module search starts with
// that call, so a test can change the installed files between two searches
// of one export call.
void BeforeSystemDirectoryCall(int n, std::function<void()> action);
// GetVersionExA reports the Windows 9x family.
void SetPlatform9x(bool on);
// The nth GlobalAlloc of the library from now fails (1 = the next); 0: off.
// The same as FailCallAt("GlobalAlloc", n, false).
void FailGlobalAllocAt(int n);

// The one fault countdown: the library's nth call of function from now
// (1 = the next) fails, and with persistent every call of it after that one
// too; n = 0 turns it off. Setting it restarts the count of faults fired and
// the log of platform calls. Functions: "GlobalAlloc",
// "GetPrivateProfileStringA", "OpenFile", "GetWindowsDirectoryA",
// "GetSystemDirectoryA", "GetPrinterDriverDirectoryA", "GetVersionExA",
// "FindFirstFileA", "FindNextFileA", "GetFileVersionInfoSizeA",
// "GetFileVersionInfoA", "VerQueryValueA", "CreateFileA", "ReadFile", and
// the loader's "LoadLibraryExA" (subject: the path) and "GetProcAddress"
// (subject: the function's name), with which the library binds its system
// DLLs. A failing call fails as its
// documentation says (null, 0, FALSE, HFILE_ERROR, INVALID_HANDLE_VALUE); the
// profile function gives the empty default and 0; FindNextFileA breaks off
// with ERROR_NOT_ENOUGH_MEMORY, not the end of a listing.
void FailCallAt(const char *function, int n, bool persistent);
// Calls the countdown has failed since it was set.
int FaultsFired();

// One platform call of the library, with what it was for: subject is the
// path (OpenFile, FindFirstFileA, the version functions, CreateFileA and
// ReadFile), the section
// (GetPrivateProfileStringA; empty for the section list), the block size
// (GlobalAlloc) or the folder listed (FindNextFileA); detail is the key
// (GetPrivateProfileStringA) or the entry returned before (FindNextFileA).
// Paths are Windows paths on both builds.
struct PlatformCall {
    std::string function, subject, detail;
    bool failed; // failed by the countdown
};
// The library's calls of the functions above since FailCallAt, in order.
std::vector<PlatformCall> PlatformCalls();
// Every fault and variation off.
void ResetFaults();

// The library's LoadLibraryExA fails for the module of this file name
// ("VERSION.dll", "WINSPOOL.DRV"), or its GetProcAddress for the function of
// this name, until ResetFaults; ignores case. The library binds each system
// DLL once per process, so this reaches only a module not yet bound.
void FailBinding(const char *name);
// References to modules that the library's LoadLibraryExA calls took and its
// FreeLibrary calls have not released: the system DLLs it keeps bound.
int ModuleReferencesHeld();

// Global blocks the library took and has not released, search handles it
// opened and has not closed.
int OutstandingGlobalBlocks();
int OpenSearchHandles();
// File handles the library opened and has not closed.
int OpenFileHandles();
// Expects all three to be 0; what names the call in a failure message.
void ExpectNothingLeft(const std::string &what);

// GetPrinterDB into a record filled with mark, with the last-error code set
// to 0xDEAD first, so that what the call leaves alone shows.
struct RECORD_LOOKUP {
    BOOL ok;
    DWORD error;
    PRINTERDB_RECORD record;
};
RECORD_LOOKUP LookUpRecord(LPCSTR model, unsigned char mark = 0x5A);

// Every test of the suite derives from this: a fresh tree and no faults for
// each test, and no block or handle left open after it.
#include <gtest/gtest.h>
class TreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetFaults();
        SetUpTree();
    }
    void TearDown() override
    {
        ResetFaults();
        ExpectNothingLeft("after the test");
        TearDownTree();
    }
};
