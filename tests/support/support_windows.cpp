// The fixture tree and faults of the windows build. Files go to the real
// C:\windows of the Wine prefix; the faults replace entries of the import
// address table of the loaded QUVDB32.dll, so only the library's own calls
// are affected.
#include "support.h"
#include "support_platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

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

// ---- the import table of QUVDB32.dll ----

// The module's own width: IMAGE_NT_HEADERS, IMAGE_THUNK_DATA and
// IMAGE_SNAP_BY_ORDINAL are the PE32 forms in a 32-bit program and the PE32+
// forms in a 64-bit one, and a slot holds a pointer.
static void *PatchImport(const char *dll, const char *function, void *replacement)
{
    BYTE *base = reinterpret_cast<BYTE *>(GetModuleHandleA("QUVDB32.dll"));
    if (base == NULL)
        return NULL;
    IMAGE_DOS_HEADER *dos = reinterpret_cast<IMAGE_DOS_HEADER *>(base);
    IMAGE_NT_HEADERS *nt = reinterpret_cast<IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    if (nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR_MAGIC) {
        fprintf(stderr, "QUVDB32.dll is not of this program's width (optional header %#x)\n",
                nt->OptionalHeader.Magic);
        abort();
    }
    IMAGE_DATA_DIRECTORY directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    IMAGE_IMPORT_DESCRIPTOR *import =
        reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(base + directory.VirtualAddress);
    for (; import->Name != 0; ++import) {
        if (lstrcmpiA(reinterpret_cast<char *>(base + import->Name), dll) != 0)
            continue;
        DWORD names = import->OriginalFirstThunk ? import->OriginalFirstThunk : import->FirstThunk;
        PIMAGE_THUNK_DATA name = reinterpret_cast<PIMAGE_THUNK_DATA>(base + names);
        PIMAGE_THUNK_DATA slot = reinterpret_cast<PIMAGE_THUNK_DATA>(base + import->FirstThunk);
        for (; name->u1.AddressOfData != 0; ++name, ++slot) {
            if (IMAGE_SNAP_BY_ORDINAL(name->u1.Ordinal))
                continue;
            IMAGE_IMPORT_BY_NAME *byName =
                reinterpret_cast<IMAGE_IMPORT_BY_NAME *>(base + static_cast<ULONG_PTR>(name->u1.AddressOfData));
            if (strcmp(reinterpret_cast<char *>(byName->Name), function) != 0)
                continue;
            DWORD protection = 0;
            VirtualProtect(&slot->u1.Function, sizeof(slot->u1.Function), PAGE_READWRITE, &protection);
            void *original = reinterpret_cast<void *>(static_cast<ULONG_PTR>(slot->u1.Function));
            slot->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            VirtualProtect(&slot->u1.Function, sizeof(slot->u1.Function), protection, &protection);
            return original;
        }
    }
    return NULL;
}

static int FunctionOf(const char *name)
{
    int call = FaultCallOf(name);
    if (call >= 0)
        return call;
    fprintf(stderr, "no fault for %s\n", name);
    abort();
}

struct FAULTS {
    FAULT_KIND Kind[FAULT_CALL_COUNT] = {};
    FAULT_COUNTDOWN Countdown = {-1, 0, 0, 0};
    bool Logging = false;
    bool Platform9x = false;
    int SystemDirectoryCountdown = 0;
    std::string Unbindable; // the module or function the loader does not give
    std::function<void()> SystemDirectoryAction;
};
static FAULTS Faults;
static std::vector<PlatformCall> Calls;
static std::set<HGLOBAL> Blocks;
static std::map<HANDLE, std::string> Searches; // open search, and the folder it lists
static int ModuleReferences; // LoadLibraryExA's references not yet freed

// The library may be called from many threads at once: one lock covers the
// fault record, the call log and the two tables above. It is never held
// while a real function runs, nor while a test's action runs.
static SRWLOCK HookLock = SRWLOCK_INIT;
struct HookGuard {
    HookGuard() { AcquireSRWLockExclusive(&HookLock); }
    ~HookGuard() { ReleaseSRWLockExclusive(&HookLock); }
    HookGuard(const HookGuard &) = delete;
    HookGuard &operator=(const HookGuard &) = delete;
};

// Every hooked call asks this first: the kind of fault for this call, after
// the countdown has counted it; the call is logged too.
static FAULT_KIND Take(int function, const std::string &subject, const std::string &detail = "")
{
    HookGuard guard;
    bool failed = TakeFaultCountdown(&Faults.Countdown, function) != 0;
    if (Faults.Logging)
        Calls.push_back(PlatformCall{FaultCallName(function), subject, detail, failed});
    return failed ? FAULT_FAIL : Faults.Kind[function];
}

static std::string Text(const char *text) { return text ? text : ""; }

static bool BindingFails(const std::string &name)
{
    HookGuard guard;
    return !Faults.Unbindable.empty() && lstrcmpiA(Faults.Unbindable.c_str(), name.c_str()) == 0;
}

typedef HGLOBAL(WINAPI *GLOBAL_ALLOC)(UINT, SIZE_T);
typedef HGLOBAL(WINAPI *GLOBAL_FREE)(HGLOBAL);
typedef DWORD(WINAPI *GET_PROFILE_STRING)(LPCSTR, LPCSTR, LPCSTR, LPSTR, DWORD, LPCSTR);
typedef HANDLE(WINAPI *FIND_FIRST)(LPCSTR, LPWIN32_FIND_DATAA);
typedef BOOL(WINAPI *FIND_NEXT)(HANDLE, LPWIN32_FIND_DATAA);
typedef BOOL(WINAPI *FIND_CLOSE)(HANDLE);
typedef UINT(WINAPI *GET_DIRECTORY)(LPSTR, UINT);
typedef BOOL(WINAPI *GET_VERSION_EX)(LPOSVERSIONINFOA);
typedef BOOL(WINAPI *GET_DRIVER_DIRECTORY)(LPSTR, LPSTR, DWORD, LPBYTE, DWORD, LPDWORD);
typedef HFILE(WINAPI *OPEN_FILE)(LPCSTR, LPOFSTRUCT, UINT);
typedef DWORD(WINAPI *GET_FILE_VERSION_INFO_SIZE)(LPCSTR, LPDWORD);
typedef BOOL(WINAPI *GET_FILE_VERSION_INFO)(LPCSTR, DWORD, DWORD, LPVOID);
typedef BOOL(WINAPI *VER_QUERY_VALUE)(LPCVOID, LPCSTR, LPVOID *, PUINT);
typedef HMODULE(WINAPI *LOAD_LIBRARY)(LPCSTR, HANDLE, DWORD);
typedef BOOL(WINAPI *FREE_LIBRARY)(HMODULE);
typedef FARPROC(WINAPI *GET_PROC_ADDRESS)(HMODULE, LPCSTR);

static GLOBAL_ALLOC RealGlobalAlloc;
static GLOBAL_FREE RealGlobalFree;
static GET_PROFILE_STRING RealGetProfileString;
static FIND_FIRST RealFindFirstFile;
static FIND_NEXT RealFindNextFile;
static FIND_CLOSE RealFindClose;
static GET_DIRECTORY RealGetWindowsDirectory, RealGetSystemDirectory;
static GET_VERSION_EX RealGetVersionEx;
static GET_DRIVER_DIRECTORY RealGetDriverDirectory;
static OPEN_FILE RealOpenFile;
static GET_FILE_VERSION_INFO_SIZE RealGetFileVersionInfoSize;
static GET_FILE_VERSION_INFO RealGetFileVersionInfo;
static VER_QUERY_VALUE RealVerQueryValue;
static LOAD_LIBRARY RealLoadLibrary;
static FREE_LIBRARY RealFreeLibrary;
static GET_PROC_ADDRESS RealGetProcAddress;

static HGLOBAL WINAPI HookGlobalAlloc(UINT flags, SIZE_T size)
{
    if (Take(FAULT_CALL_GLOBAL_ALLOC, std::to_string(size)) == FAULT_FAIL) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return NULL;
    }
    HGLOBAL block = RealGlobalAlloc(flags, size);
    if (block != NULL) {
        HookGuard guard;
        Blocks.insert(block);
    }
    return block;
}

static HGLOBAL WINAPI HookGlobalFree(HGLOBAL block)
{
    // Forgotten before it is freed: once freed, another thread's GlobalAlloc
    // may be given the same address.
    {
        HookGuard guard;
        Blocks.erase(block);
    }
    return RealGlobalFree(block);
}

static DWORD WINAPI HookGetProfileString(LPCSTR section, LPCSTR key, LPCSTR fallback,
                                         LPSTR buffer, DWORD size, LPCSTR file)
{
    if (Take(FAULT_CALL_GET_PRIVATE_PROFILE_STRING, Text(section), section ? Text(key) : "") == FAULT_FAIL) {
        // As for a file that cannot be read: the empty default.
        if (buffer != NULL && size > 0)
            buffer[0] = '\0';
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    return RealGetProfileString(section, key, fallback, buffer, size, file);
}

static HANDLE WINAPI HookFindFirstFile(LPCSTR pattern, LPWIN32_FIND_DATAA data)
{
    if (Take(FAULT_CALL_FIND_FIRST_FILE, Text(pattern)) == FAULT_FAIL) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE search = RealFindFirstFile(pattern, data);
    if (search != INVALID_HANDLE_VALUE) {
        std::string folder = Text(pattern);
        HookGuard guard;
        Searches[search] = folder.substr(0, folder.rfind('\\'));
    }
    return search;
}

static BOOL WINAPI HookFindNextFile(HANDLE search, LPWIN32_FIND_DATAA data)
{
    std::string folder;
    {
        HookGuard guard;
        auto known = Searches.find(search);
        if (known != Searches.end())
            folder = known->second;
    }
    if (Take(FAULT_CALL_FIND_NEXT_FILE, folder, data != NULL ? data->cFileName : "") == FAULT_FAIL) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY); // a listing that breaks off, not one that ends
        return FALSE;
    }
    return RealFindNextFile(search, data);
}

static BOOL WINAPI HookFindClose(HANDLE search)
{
    {
        HookGuard guard; // forgotten before it is closed, as a block before it is freed
        Searches.erase(search);
    }
    return RealFindClose(search);
}

static UINT FaultyDirectory(GET_DIRECTORY real, FAULT_KIND fault, LPSTR buffer, UINT size)
{
    UINT faulted;
    return FaultedDirectory(fault, size, &faulted) ? faulted : real(buffer, size);
}

static UINT WINAPI HookGetWindowsDirectory(LPSTR buffer, UINT size)
{
    return FaultyDirectory(RealGetWindowsDirectory, Take(FAULT_CALL_GET_WINDOWS_DIRECTORY, ""), buffer, size);
}

static UINT WINAPI HookGetSystemDirectory(LPSTR buffer, UINT size)
{
    std::function<void()> action;
    {
        HookGuard guard;
        if (Faults.SystemDirectoryCountdown > 0 && --Faults.SystemDirectoryCountdown == 0)
            action.swap(Faults.SystemDirectoryAction);
    }
    if (action)
        action();
    return FaultyDirectory(RealGetSystemDirectory, Take(FAULT_CALL_GET_SYSTEM_DIRECTORY, ""), buffer, size);
}

static BOOL WINAPI HookGetVersionEx(LPOSVERSIONINFOA info)
{
    if (Take(FAULT_CALL_GET_VERSION_EX, "") == FAULT_FAIL)
        return FALSE;
    BOOL result = RealGetVersionEx(info);
    bool platform9x;
    {
        HookGuard guard;
        platform9x = Faults.Platform9x;
    }
    if (result && platform9x) {
        info->dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
        info->dwMajorVersion = 4;
        info->dwMinorVersion = 10;
    }
    return result;
}

static BOOL WINAPI HookGetDriverDirectory(LPSTR server, LPSTR environment, DWORD level,
                                          LPBYTE buffer, DWORD size, LPDWORD needed)
{
    if (Take(FAULT_CALL_GET_PRINTER_DRIVER_DIRECTORY, "") == FAULT_FAIL) {
        SetLastError(ERROR_INVALID_ENVIRONMENT);
        return FALSE;
    }
    return RealGetDriverDirectory(server, environment, level, buffer, size, needed);
}

static HFILE WINAPI HookOpenFile(LPCSTR path, LPOFSTRUCT status, UINT style)
{
    if (Take(FAULT_CALL_OPEN_FILE, Text(path)) == FAULT_FAIL)
        return HFILE_ERROR;
    return RealOpenFile(path, status, style);
}

static DWORD WINAPI HookGetFileVersionInfoSize(LPCSTR path, LPDWORD handle)
{
    if (Take(FAULT_CALL_GET_FILE_VERSION_INFO_SIZE, Text(path)) == FAULT_FAIL) {
        if (handle != NULL)
            *handle = 0;
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return 0;
    }
    return RealGetFileVersionInfoSize(path, handle);
}

static BOOL WINAPI HookGetFileVersionInfo(LPCSTR path, DWORD handle, DWORD size, LPVOID block)
{
    if (Take(FAULT_CALL_GET_FILE_VERSION_INFO, Text(path)) == FAULT_FAIL) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return FALSE;
    }
    return RealGetFileVersionInfo(path, handle, size, block);
}

static BOOL WINAPI HookVerQueryValue(LPCVOID block, LPCSTR subBlock, LPVOID *value, PUINT length)
{
    FAULT_KIND fault = Take(FAULT_CALL_VER_QUERY_VALUE, "");
    if (fault == FAULT_FAIL)
        return FALSE;
    if (fault == FAULT_OUTSIDE) {
        *value = FaultOutsidePointer(block);
        *length = sizeof(VS_FIXEDFILEINFO);
        return TRUE;
    }
    return RealVerQueryValue(block, subBlock, value, length);
}

template <typename T> static void Install(T &real, const char *dll, const char *function, T hook)
{
    void *original = PatchImport(dll, function, reinterpret_cast<void *>(hook));
    if (original == NULL) {
        fprintf(stderr, "QUVDB32.dll does not import %s!%s\n", dll, function);
        abort();
    }
    real = reinterpret_cast<T>(original);
}

// The library takes the functions of VERSION.dll and WINSPOOL.DRV with
// GetProcAddress: the hook hands out the hooks above in their place, and
// keeps the real function for the hook to call. The library binds once per
// process, so the hooks are in place before its first call (see below).
static FARPROC AsFarProc(void (*function)(void)) { return reinterpret_cast<FARPROC>(function); }

struct BOUND_HOOK {
    const char *name;
    void **real;
    FARPROC hook;
};

static BOUND_HOOK BoundHooks[] = {
    {"GetFileVersionInfoSizeA", reinterpret_cast<void **>(&RealGetFileVersionInfoSize),
     AsFarProc(reinterpret_cast<void (*)(void)>(HookGetFileVersionInfoSize))},
    {"GetFileVersionInfoA", reinterpret_cast<void **>(&RealGetFileVersionInfo),
     AsFarProc(reinterpret_cast<void (*)(void)>(HookGetFileVersionInfo))},
    {"VerQueryValueA", reinterpret_cast<void **>(&RealVerQueryValue),
     AsFarProc(reinterpret_cast<void (*)(void)>(HookVerQueryValue))},
    {"GetPrinterDriverDirectoryA", reinterpret_cast<void **>(&RealGetDriverDirectory),
     AsFarProc(reinterpret_cast<void (*)(void)>(HookGetDriverDirectory))},
};

static HMODULE WINAPI HookLoadLibrary(LPCSTR path, HANDLE handle, DWORD flags)
{
    std::string file = Text(path);
    file = file.substr(file.find_last_of("\\/:") + 1);
    if (Take(FAULT_CALL_LOAD_LIBRARY, Text(path)) == FAULT_FAIL || BindingFails(file)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return NULL;
    }
    HMODULE module = RealLoadLibrary(path, handle, flags);
    if (module != NULL) {
        HookGuard guard;
        ++ModuleReferences;
    }
    return module;
}

static BOOL WINAPI HookFreeLibrary(HMODULE module)
{
    BOOL freed = RealFreeLibrary(module);
    if (freed) {
        HookGuard guard;
        --ModuleReferences;
    }
    return freed;
}

static FARPROC WINAPI HookGetProcAddress(HMODULE module, LPCSTR name)
{
    bool named = reinterpret_cast<UINT_PTR>(name) > 0xFFFF; // else an ordinal
    if (Take(FAULT_CALL_GET_PROC_ADDRESS, named ? name : "") == FAULT_FAIL || (named && BindingFails(name))) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return NULL;
    }
    FARPROC function = RealGetProcAddress(module, name);
    if (function == NULL || !named)
        return function;
    for (BOUND_HOOK &bound : BoundHooks)
        if (strcmp(bound.name, name) == 0) {
            HookGuard guard;
            *bound.real = reinterpret_cast<void *>(function);
            return bound.hook;
        }
    return function;
}

static void InstallHooks()
{
    static bool installed;
    if (installed)
        return;
    installed = true;
    Install(RealGlobalAlloc, "KERNEL32.dll", "GlobalAlloc", HookGlobalAlloc);
    Install(RealGlobalFree, "KERNEL32.dll", "GlobalFree", HookGlobalFree);
    Install(RealGetProfileString, "KERNEL32.dll", "GetPrivateProfileStringA", HookGetProfileString);
    Install(RealFindFirstFile, "KERNEL32.dll", "FindFirstFileA", HookFindFirstFile);
    Install(RealFindNextFile, "KERNEL32.dll", "FindNextFileA", HookFindNextFile);
    Install(RealFindClose, "KERNEL32.dll", "FindClose", HookFindClose);
    Install(RealGetWindowsDirectory, "KERNEL32.dll", "GetWindowsDirectoryA", HookGetWindowsDirectory);
    Install(RealGetSystemDirectory, "KERNEL32.dll", "GetSystemDirectoryA", HookGetSystemDirectory);
    Install(RealGetVersionEx, "KERNEL32.dll", "GetVersionExA", HookGetVersionEx);
    Install(RealOpenFile, "KERNEL32.dll", "OpenFile", HookOpenFile);
    Install(RealLoadLibrary, "KERNEL32.dll", "LoadLibraryExA", HookLoadLibrary);
    Install(RealFreeLibrary, "KERNEL32.dll", "FreeLibrary", HookFreeLibrary);
    Install(RealGetProcAddress, "KERNEL32.dll", "GetProcAddress", HookGetProcAddress);
}

// Before main, so before the library's first call binds its system DLLs
// (a program that makes no call of the library may not have loaded it).
static const bool HooksAtStart = GetModuleHandleA("QUVDB32.dll") != NULL && (InstallHooks(), true);

void SetFault(const char *function, FAULT_KIND kind)
{
    InstallHooks();
    int which = FunctionOf(function);
    HookGuard guard;
    Faults.Kind[which] = kind;
}

void SetPlatform9x(bool on)
{
    InstallHooks();
    HookGuard guard;
    Faults.Platform9x = on;
}

void BeforeSystemDirectoryCall(int n, std::function<void()> action)
{
    InstallHooks();
    HookGuard guard;
    Faults.SystemDirectoryCountdown = n > 0 ? n : 0;
    Faults.SystemDirectoryAction = n > 0 ? std::move(action) : std::function<void()>();
}

void FailCallAt(const char *function, int n, bool persistent)
{
    InstallHooks();
    int which = FunctionOf(function);
    HookGuard guard;
    ArmFaultCountdown(&Faults.Countdown, which, n, persistent);
    Faults.Logging = true;
    Calls.clear();
}

void FailGlobalAllocAt(int n) { FailCallAt("GlobalAlloc", n, false); }

int FaultsFired()
{
    HookGuard guard;
    return Faults.Countdown.fired;
}

std::vector<PlatformCall> PlatformCalls()
{
    HookGuard guard;
    return Calls;
}

void ResetFaults()
{
    InstallHooks();
    FAULTS none;
    {
        HookGuard guard;
        std::swap(Faults, none); // a pending action is destroyed outside the lock
        Calls.clear();
    }
}

int OutstandingGlobalBlocks()
{
    InstallHooks();
    HookGuard guard;
    return static_cast<int>(Blocks.size());
}

void FailBinding(const char *name)
{
    HookGuard guard;
    Faults.Unbindable = name != NULL ? name : "";
}

int ModuleReferencesHeld()
{
    HookGuard guard;
    return ModuleReferences;
}

int OpenSearchHandles()
{
    InstallHooks();
    HookGuard guard;
    return static_cast<int>(Searches.size());
}
