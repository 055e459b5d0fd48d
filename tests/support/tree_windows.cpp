// The fixture tree of the windows build. Files go to the real C:\windows of
// the Wine prefix.
#include "support.h"
#include "support_platform.h"

#include <cstdio>
#include <cstdlib>

// ---- files ----

struct WRITTEN {
    std::string path;
    bool link; // a symbolic link, removed as itself
};
static std::vector<WRITTEN> Written; // files, folders and links, in order made
static ULONGLONG NextFileTime;

static FILETIME TakeFileTime()
{
    // Wine reports a file's last-write time as its creation time and keeps a
    // parsed INI file while that time is unchanged: every file written gets
    // a time of its own, later than any before it.
    if (NextFileTime == 0) {
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        NextFileTime = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32 | now.dwLowDateTime) -
                       10000000ULL * 86400 * 365;
    }
    NextFileTime += 10000000ULL; // one second
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(NextFileTime);
    time.dwHighDateTime = static_cast<DWORD>(NextFileTime >> 32);
    return time;
}

// Paths of any length: the wide functions with the "\\?\" prefix, so that
// trees deeper than MAX_PATH can be made and removed.
static std::wstring LongPath(const std::string &path)
{
    std::wstring wide(path.size(), L'\0');
    int length = MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()),
                                     &wide[0], static_cast<int>(wide.size()));
    wide.resize(length > 0 ? length : 0);
    return L"\\\\?\\" + wide;
}

void MakeOneFolder(const std::string &path)
{
    if (CreateDirectoryW(LongPath(path).c_str(), NULL))
        Written.push_back(WRITTEN{path, false});
}

// While the library reads a file on another thread (the profile function,
// the version functions, a listing), opening, deleting or renaming it can
// meet a sharing violation, and a file deleted while still open stays
// pending (access denied) until its last handle closes: such a step is
// tried again for a while. Alone, a test never meets either.
static bool Busy(DWORD error)
{
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED;
}

template <typename STEP> static bool Retried(STEP step)
{
    for (int attempt = 0; attempt < 2000; ++attempt) {
        if (step())
            return true;
        if (!Busy(GetLastError()))
            return false;
        Sleep(1);
    }
    return false;
}

static void WriteBytes(const std::string &path, const void *data, DWORD size)
{
    HANDLE file = INVALID_HANDLE_VALUE;
    Retried([&] {
        file = CreateFileW(LongPath(path).c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, NULL);
        return file != INVALID_HANDLE_VALUE;
    });
    DWORD written = 0;
    if (file == INVALID_HANDLE_VALUE || !WriteFile(file, data, size, &written, NULL) ||
        written != size) {
        fprintf(stderr, "cannot write %s: %lu\n", path.c_str(), GetLastError());
        abort();
    }
    FILETIME time = TakeFileTime();
    SetFileTime(file, &time, &time, &time);
    CloseHandle(file);
}

// Adds path to the entries that TearDownTree removes, once.
static void RememberWritten(const std::string &path, bool link = false)
{
    for (const WRITTEN &known : Written)
        if (lstrcmpiA(known.path.c_str(), path.c_str()) == 0)
            return;
    Written.push_back(WRITTEN{path, link});
}

// ---- symbolic links ----
// Wine makes no symbolic link of its own (CreateSymbolicLink does nothing),
// and deleting one through DeleteFile or RemoveDirectory removes its target
// instead. Links are made and removed by the machine's own programs, which
// Wine starts when asked to run a Unix binary. It gives no handle for such a
// process, so the script leaves its exit status in a file that is waited for.

// The path of target relative to the folder from, '/'-separated, comparing
// names ignoring case as the file system does: only "..", and the names of
// target below the folders the two share, are given as spelled.
static bool RelativePath(const std::string &from, const std::string &target, std::string *relative)
{
    auto components = [](const std::string &path) {
        std::vector<std::string> parts;
        size_t start = 0;
        std::vector<size_t> ends = SeparatorsOf(path);
        ends.push_back(path.size());
        for (size_t end : ends) {
            if (end > start)
                parts.push_back(path.substr(start, end - start));
            start = end + 1;
        }
        return parts;
    };
    std::vector<std::string> base = components(from), to = components(target);
    if (base.empty() || to.empty() || lstrcmpiA(base[0].c_str(), to[0].c_str()) != 0)
        return false; // another drive
    size_t shared = 0;
    while (shared < base.size() && shared < to.size() &&
           lstrcmpiA(base[shared].c_str(), to[shared].c_str()) == 0)
        ++shared;
    relative->clear();
    for (size_t i = shared; i < base.size(); ++i)
        *relative += relative->empty() ? ".." : "/..";
    for (size_t i = shared; i < to.size(); ++i)
        *relative += (relative->empty() ? "" : "/") + to[i];
    if (relative->empty())
        *relative = ".";
    return true;
}

// Runs the Unix program program (a path on the machine) with arguments, in
// the working folder folder (a Windows path); its exit status, or -1 when it
// could not be run or gave no status. Arguments hold no '"' (no Windows name
// does) and do not end in a backslash.
static int RunUnixProgram(const std::string &folder, const std::string &program,
                          const std::vector<std::string> &arguments)
{
    // The status file lies in the root of the drive, outside every tree a
    // test searches, so no listing of the tree sees it.
    const std::string status = "C:\\quvdb-unix-" + std::to_string(GetCurrentProcessId()) + ".status";
    std::string statusFromFolder;
    if (!RelativePath(folder, status, &statusFromFolder))
        return -1;
    DeleteFileA(status.c_str());
    // sh -c 'SCRIPT' sh STATUS PROGRAM ARGUMENTS...
    std::string command = "/bin/sh -c \"s=$1; shift; \\\"$@\\\"; echo $? >\\\"$s\\\"\" sh";
    for (const std::string &argument : std::vector<std::string>{statusFromFolder, program})
        command += " \"" + argument + "\"";
    for (const std::string &argument : arguments)
        command += " \"" + argument + "\"";
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof(startup));
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process;
    memset(&process, 0, sizeof(process));
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    if (!CreateProcessA("Z:\\bin\\sh", line.data(), NULL, NULL, FALSE, 0, NULL, folder.c_str(), &startup,
                        &process))
        return -1;
    if (process.hProcess != NULL) { // a Windows process after all; Wine leaves both unset for a Unix one
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    // The status is complete once its line ends; a program that never
    // writes one is given up on after a minute.
    for (DWORD start = GetTickCount(); GetTickCount() - start < 60000;) {
        HANDLE file = CreateFileA(status.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  NULL, OPEN_EXISTING, 0, NULL);
        if (file != INVALID_HANDLE_VALUE) {
            char text[16] = {};
            DWORD got = 0;
            ReadFile(file, text, sizeof(text) - 1, &got, NULL);
            CloseHandle(file);
            if (got > 0 && text[got - 1] == '\n') {
                DeleteFileA(status.c_str());
                return atoi(text);
            }
        }
        Sleep(1);
    }
    fprintf(stderr, "%s in %s gave no exit status\n", program.c_str(), folder.c_str());
    return -1;
}

bool MakeLink(const std::string &path, const std::string &target)
{
    std::string folder = ParentFolder(path), relative;
    if (!RelativePath(folder, target, &relative))
        return false;
    MakeFolders(folder);
    if (RunUnixProgram(folder, "/bin/ln", {"-s", "--", relative, path.substr(folder.size() + 1)}) != 0)
        return false;
    RememberWritten(path, true);
    return true;
}

// Removes the links among the entries written, all in one run.
static void RemoveLinks()
{
    std::vector<std::string> links;
    std::string folder;
    for (const WRITTEN &entry : Written) {
        if (!entry.link)
            continue;
        if (folder.empty())
            folder = ParentFolder(entry.path);
        std::string relative;
        if (RelativePath(folder, entry.path, &relative))
            links.push_back(relative);
    }
    if (links.empty())
        return;
    links.insert(links.begin(), {"-f", "--"});
    if (RunUnixProgram(folder, "/bin/rm", links) != 0)
        fprintf(stderr, "cannot remove the links below %s\n", folder.c_str());
}

void SetUpTree()
{
    TearDownTree();
    MakeFolders(DriverDirectory());
    Written.clear(); // the driver directory belongs to the system
}

void TearDownTree()
{
    RemoveLinks();
    for (auto it = Written.rbegin(); it != Written.rend(); ++it) {
        if (it->link)
            continue;
        std::wstring path = LongPath(it->path);
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (!DeleteFileW(path.c_str()))
            RemoveDirectoryW(path.c_str());
    }
    Written.clear();
    DeleteFileA((WindowsDirectory() + "\\quvdb.ini").c_str());
}


void WriteDatabase(const std::string &bytes)
{
    WriteBytes(WindowsDirectory() + "\\quvdb.ini", bytes.data(), static_cast<DWORD>(bytes.size()));
}

void RemoveDatabase()
{
    DeleteFileA((WindowsDirectory() + "\\quvdb.ini").c_str());
}

std::string WriteTreeFile(const std::string &path, const std::vector<unsigned char> &bytes)
{
    MakeFolders(ParentFolder(path));
    WriteBytes(path, bytes.data(), static_cast<DWORD>(bytes.size()));
    RememberWritten(path);
    return path;
}


bool RemoveTreeFile(const std::string &path)
{
    if (!Retried([&] { return DeleteFileW(LongPath(path).c_str()) != FALSE; }))
        return false;
    for (auto it = Written.begin(); it != Written.end(); ++it)
        if (lstrcmpiA(it->path.c_str(), path.c_str()) == 0) {
            Written.erase(it);
            break;
        }
    return true;
}

bool RenameFolder(const std::string &from, const std::string &to)
{
    if (!Retried([&] { return MoveFileW(LongPath(from).c_str(), LongPath(to).c_str()) != FALSE; }))
        return false;
    // What was written inside it is now inside the new name.
    for (WRITTEN &entry : Written) {
        std::string &known = entry.path;
        bool inside = known.size() > from.size() && known[from.size()] == '\\';
        if ((known.size() == from.size() || inside) &&
            lstrcmpiA(known.substr(0, from.size()).c_str(), from.c_str()) == 0)
            known = to + known.substr(from.size());
    }
    return true;
}

std::string MakeFolder(const std::string &path)
{
    MakeFolders(path);
    HANDLE folder = CreateFileW(LongPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                NULL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (folder != INVALID_HANDLE_VALUE) {
        FILETIME time = TakeFileTime();
        SetFileTime(folder, &time, &time, &time);
        CloseHandle(folder);
    }
    return path;
}

std::string WriteTwin(const std::string &path, const std::string &original)
{
    MakeFolders(ParentFolder(path));
    HANDLE source = CreateFileW(LongPath(original).c_str(), GENERIC_READ, FILE_SHARE_READ, NULL,
                                OPEN_EXISTING, 0, NULL);
    FILETIME created, accessed, written;
    if (source == INVALID_HANDLE_VALUE || !GetFileTime(source, &created, &accessed, &written) ||
        !CopyFileW(LongPath(original).c_str(), LongPath(path).c_str(), FALSE)) {
        fprintf(stderr, "cannot copy %s: %lu\n", original.c_str(), GetLastError());
        abort();
    }
    CloseHandle(source);
    HANDLE copy = CreateFileW(LongPath(path).c_str(), GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    SetFileTime(copy, &created, &accessed, &written);
    CloseHandle(copy);
    RememberWritten(path);
    return path;
}

bool MakeUnreadable(const std::string &) { return false; }
bool RunUnprivileged(const std::function<std::string()> &, std::string *) { return false; }
