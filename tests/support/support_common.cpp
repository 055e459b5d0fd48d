// The parts of the support that are the same on both platforms.
#include "support.h"
#include "support_platform.h"

#include <cstring>
#include <mutex>

// Both platforms report the same Windows and system folders.
std::string WindowsDirectory() { return "C:\\windows"; }
std::string SystemDirectory() { return "C:\\windows\\system32"; }

// The driver folder is the one of the process's width (w32x86 or x64), so
// it is asked of the platform. Its first answer is kept: it holds for the
// process, and a later call would meet the faults a test sets on that very
// function. (A failure is not kept: the host has no drive C: until a test
// makes one.)
static std::string AskDriverDirectory()
{
    char buffer[MAX_PATH];
    DWORD needed = 0;
    DWORD error = GetLastError();
    BOOL found = GetPrinterDriverDirectoryA(NULL, NULL, 1, (LPBYTE)buffer, sizeof(buffer), &needed);
    SetLastError(error);
    return found ? std::string(buffer) : std::string();
}

std::string DriverDirectory()
{
    static std::mutex lock;
    static std::string directory;
    std::lock_guard<std::mutex> hold(lock);
    if (directory.empty())
        directory = AskDriverDirectory();
    return directory;
}

MODULE_REQUEST Versioned(uint16_t a, uint16_t b, uint16_t c, uint16_t d)
{
    MODULE_REQUEST module;
    module.v[0] = a;
    module.v[1] = b;
    module.v[2] = c;
    module.v[3] = d;
    return module;
}

MODULE_REQUEST Unversioned()
{
    MODULE_REQUEST module;
    module.hasVersion = false;
    return module;
}

std::string InSystem(const std::string &name) { return SystemDirectory() + "\\" + name; }
std::string InTree(const std::string &rest) { return DriverDirectory() + "\\" + rest; }

std::string WriteModule(const std::string &path, const MODULE_REQUEST &request)
{
    return WriteTreeFile(path, MakeModule(request));
}

void ResetTree()
{
    TearDownTree();
    SetUpTree();
}

void ExpectNothingLeft(const std::string &what)
{
    EXPECT_EQ(OutstandingGlobalBlocks(), 0) << what << ": global blocks left allocated";
    EXPECT_EQ(OpenSearchHandles(), 0) << what << ": search handles left open";
    EXPECT_EQ(OpenFileHandles(), 0) << what << ": file handles left open";
}

std::vector<size_t> SeparatorsOf(const std::string &path)
{
    std::vector<size_t> at;
    for (size_t i = 0; i < path.size(); ++i) {
        if (IsDBCSLeadByte(static_cast<BYTE>(path[i])) && i + 1 < path.size())
            ++i;
        else if (path[i] == '\\')
            at.push_back(i);
    }
    return at;
}

void MakeFolders(const std::string &path)
{
    // From the first folder after the drive ("C:\\").
    std::vector<size_t> ends = SeparatorsOf(path);
    ends.push_back(path.size());
    for (size_t at : ends)
        if (at >= 3)
            MakeOneFolder(path.substr(0, at));
}

std::string ParentFolder(const std::string &path)
{
    std::vector<size_t> at = SeparatorsOf(path);
    return at.empty() ? std::string() : path.substr(0, at.back());
}

RECORD_LOOKUP LookUpRecord(LPCSTR model, unsigned char mark)
{
    RECORD_LOOKUP lookup;
    memset(&lookup.record, mark, sizeof(lookup.record));
    SetLastError(0xDEAD);
    lookup.ok = GetPrinterDB(model, &lookup.record);
    lookup.error = GetLastError();
    return lookup;
}
