// The fixture tree and faults of the windows build. Files go to the real
// C:\windows of the Wine prefix; the faults replace entries of the import
// address table of the loaded QUVDB32.dll, so only the library's own calls
// are affected.
#include "support.h"
#include "support_platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

// ---- files ----

static std::vector<std::string> Written; // files and folders, in order made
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
        Written.push_back(path);
}

static void WriteBytes(const std::string &path, const void *data, DWORD size)
{
    HANDLE file = CreateFileW(LongPath(path).c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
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
static void RememberWritten(const std::string &path)
{
    for (const std::string &known : Written)
        if (lstrcmpiA(known.c_str(), path.c_str()) == 0)
            return;
    Written.push_back(path);
}

void SetUpTree()
{
    TearDownTree();
    MakeFolders(DriverDirectory());
    Written.clear(); // the driver directory belongs to the system
}

void TearDownTree()
{
    for (auto it = Written.rbegin(); it != Written.rend(); ++it) {
        std::wstring path = LongPath(*it);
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

bool MakeLink(const std::string &, const std::string &) { return false; }
bool MakeUnreadable(const std::string &) { return false; }
bool RunUnprivileged(const std::function<std::string()> &, std::string *) { return false; }

// ---- the import table of QUVDB32.dll ----

static void *PatchImport(const char *dll, const char *function, void *replacement)
{
    BYTE *base = reinterpret_cast<BYTE *>(GetModuleHandleA("QUVDB32.dll"));
    if (base == NULL)
        return NULL;
    IMAGE_DOS_HEADER *dos = reinterpret_cast<IMAGE_DOS_HEADER *>(base);
    IMAGE_NT_HEADERS32 *nt = reinterpret_cast<IMAGE_NT_HEADERS32 *>(base + dos->e_lfanew);
    IMAGE_DATA_DIRECTORY directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    IMAGE_IMPORT_DESCRIPTOR *import =
        reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(base + directory.VirtualAddress);
    for (; import->Name != 0; ++import) {
        if (lstrcmpiA(reinterpret_cast<char *>(base + import->Name), dll) != 0)
            continue;
        DWORD names = import->OriginalFirstThunk ? import->OriginalFirstThunk : import->FirstThunk;
        IMAGE_THUNK_DATA32 *name = reinterpret_cast<IMAGE_THUNK_DATA32 *>(base + names);
        IMAGE_THUNK_DATA32 *slot = reinterpret_cast<IMAGE_THUNK_DATA32 *>(base + import->FirstThunk);
        for (; name->u1.AddressOfData != 0; ++name, ++slot) {
            if (IMAGE_SNAP_BY_ORDINAL32(name->u1.Ordinal))
                continue;
            IMAGE_IMPORT_BY_NAME *byName =
                reinterpret_cast<IMAGE_IMPORT_BY_NAME *>(base + name->u1.AddressOfData);
            if (strcmp(reinterpret_cast<char *>(byName->Name), function) != 0)
                continue;
            DWORD protection = 0;
            VirtualProtect(&slot->u1.Function, sizeof(DWORD), PAGE_READWRITE, &protection);
            void *original = reinterpret_cast<void *>(slot->u1.Function);
            slot->u1.Function = reinterpret_cast<DWORD>(replacement);
            VirtualProtect(&slot->u1.Function, sizeof(DWORD), protection, &protection);
            return original;
        }
    }
    return NULL;
}

struct FAULTS {
    int GlobalAllocCountdown;
    FAULT_KIND WindowsDirectory, SystemDirectory, VersionEx, DriverDirectory, OpenFile;
    FAULT_KIND FileVersionInfo, QueryValue;
    bool Platform9x;
    int SystemDirectoryCountdown;
    std::function<void()> SystemDirectoryAction;
};
static FAULTS Faults;
static std::set<HGLOBAL> Blocks;
static std::set<HANDLE> Searches;

typedef HGLOBAL(WINAPI *GLOBAL_ALLOC)(UINT, SIZE_T);
typedef HGLOBAL(WINAPI *GLOBAL_FREE)(HGLOBAL);
typedef HANDLE(WINAPI *FIND_FIRST)(LPCSTR, LPWIN32_FIND_DATAA);
typedef BOOL(WINAPI *FIND_CLOSE)(HANDLE);
typedef UINT(WINAPI *GET_DIRECTORY)(LPSTR, UINT);
typedef BOOL(WINAPI *GET_VERSION_EX)(LPOSVERSIONINFOA);
typedef BOOL(WINAPI *GET_DRIVER_DIRECTORY)(LPSTR, LPSTR, DWORD, LPBYTE, DWORD, LPDWORD);
typedef HFILE(WINAPI *OPEN_FILE)(LPCSTR, LPOFSTRUCT, UINT);
typedef BOOL(WINAPI *GET_FILE_VERSION_INFO)(LPCSTR, DWORD, DWORD, LPVOID);
typedef BOOL(WINAPI *VER_QUERY_VALUE)(LPCVOID, LPCSTR, LPVOID *, PUINT);

static GLOBAL_ALLOC RealGlobalAlloc;
static GLOBAL_FREE RealGlobalFree;
static FIND_FIRST RealFindFirstFile;
static FIND_CLOSE RealFindClose;
static GET_DIRECTORY RealGetWindowsDirectory, RealGetSystemDirectory;
static GET_VERSION_EX RealGetVersionEx;
static GET_DRIVER_DIRECTORY RealGetDriverDirectory;
static OPEN_FILE RealOpenFile;
static GET_FILE_VERSION_INFO RealGetFileVersionInfo;
static VER_QUERY_VALUE RealVerQueryValue;

static HGLOBAL WINAPI HookGlobalAlloc(UINT flags, SIZE_T size)
{
    if (Faults.GlobalAllocCountdown > 0 && --Faults.GlobalAllocCountdown == 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return NULL;
    }
    HGLOBAL block = RealGlobalAlloc(flags, size);
    if (block != NULL)
        Blocks.insert(block);
    return block;
}

static HGLOBAL WINAPI HookGlobalFree(HGLOBAL block)
{
    Blocks.erase(block);
    return RealGlobalFree(block);
}

static HANDLE WINAPI HookFindFirstFile(LPCSTR pattern, LPWIN32_FIND_DATAA data)
{
    HANDLE search = RealFindFirstFile(pattern, data);
    if (search != INVALID_HANDLE_VALUE)
        Searches.insert(search);
    return search;
}

static BOOL WINAPI HookFindClose(HANDLE search)
{
    Searches.erase(search);
    return RealFindClose(search);
}

static UINT FaultyDirectory(GET_DIRECTORY real, FAULT_KIND fault, LPSTR buffer, UINT size)
{
    if (fault == FAULT_FAIL)
        return 0;
    if (fault == FAULT_TOO_LONG)
        return 300;
    if (fault == FAULT_BUFFER_SIZE)
        return size;
    return real(buffer, size);
}

static UINT WINAPI HookGetWindowsDirectory(LPSTR buffer, UINT size)
{
    return FaultyDirectory(RealGetWindowsDirectory, Faults.WindowsDirectory, buffer, size);
}

static UINT WINAPI HookGetSystemDirectory(LPSTR buffer, UINT size)
{
    if (Faults.SystemDirectoryCountdown > 0 && --Faults.SystemDirectoryCountdown == 0) {
        std::function<void()> action;
        action.swap(Faults.SystemDirectoryAction);
        action();
    }
    return FaultyDirectory(RealGetSystemDirectory, Faults.SystemDirectory, buffer, size);
}

static BOOL WINAPI HookGetVersionEx(LPOSVERSIONINFOA info)
{
    if (Faults.VersionEx == FAULT_FAIL)
        return FALSE;
    BOOL result = RealGetVersionEx(info);
    if (result && Faults.Platform9x) {
        info->dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
        info->dwMajorVersion = 4;
        info->dwMinorVersion = 10;
    }
    return result;
}

static BOOL WINAPI HookGetDriverDirectory(LPSTR server, LPSTR environment, DWORD level,
                                          LPBYTE buffer, DWORD size, LPDWORD needed)
{
    if (Faults.DriverDirectory == FAULT_FAIL) {
        SetLastError(ERROR_INVALID_ENVIRONMENT);
        return FALSE;
    }
    return RealGetDriverDirectory(server, environment, level, buffer, size, needed);
}

static HFILE WINAPI HookOpenFile(LPCSTR path, LPOFSTRUCT status, UINT style)
{
    if (Faults.OpenFile == FAULT_FAIL)
        return HFILE_ERROR;
    return RealOpenFile(path, status, style);
}

static BOOL WINAPI HookGetFileVersionInfo(LPCSTR path, DWORD handle, DWORD size, LPVOID block)
{
    if (Faults.FileVersionInfo == FAULT_FAIL) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return FALSE;
    }
    return RealGetFileVersionInfo(path, handle, size, block);
}

static BOOL WINAPI HookVerQueryValue(LPCVOID block, LPCSTR subBlock, LPVOID *value, PUINT length)
{
    if (Faults.QueryValue == FAULT_FAIL)
        return FALSE;
    if (Faults.QueryValue == FAULT_OUTSIDE) {
        *value = const_cast<BYTE *>(static_cast<const BYTE *>(block)) - 0x100000;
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

static void InstallHooks()
{
    static bool installed;
    if (installed)
        return;
    installed = true;
    Install(RealGlobalAlloc, "KERNEL32.dll", "GlobalAlloc", HookGlobalAlloc);
    Install(RealGlobalFree, "KERNEL32.dll", "GlobalFree", HookGlobalFree);
    Install(RealFindFirstFile, "KERNEL32.dll", "FindFirstFileA", HookFindFirstFile);
    Install(RealFindClose, "KERNEL32.dll", "FindClose", HookFindClose);
    Install(RealGetWindowsDirectory, "KERNEL32.dll", "GetWindowsDirectoryA", HookGetWindowsDirectory);
    Install(RealGetSystemDirectory, "KERNEL32.dll", "GetSystemDirectoryA", HookGetSystemDirectory);
    Install(RealGetVersionEx, "KERNEL32.dll", "GetVersionExA", HookGetVersionEx);
    Install(RealOpenFile, "KERNEL32.dll", "OpenFile", HookOpenFile);
    Install(RealGetDriverDirectory, "WINSPOOL.DRV", "GetPrinterDriverDirectoryA", HookGetDriverDirectory);
    Install(RealGetFileVersionInfo, "VERSION.dll", "GetFileVersionInfoA", HookGetFileVersionInfo);
    Install(RealVerQueryValue, "VERSION.dll", "VerQueryValueA", HookVerQueryValue);
}

void SetFault(const char *function, FAULT_KIND kind)
{
    InstallHooks();
    if (strcmp(function, "GetWindowsDirectoryA") == 0)
        Faults.WindowsDirectory = kind;
    else if (strcmp(function, "GetSystemDirectoryA") == 0)
        Faults.SystemDirectory = kind;
    else if (strcmp(function, "GetVersionExA") == 0)
        Faults.VersionEx = kind;
    else if (strcmp(function, "GetPrinterDriverDirectoryA") == 0)
        Faults.DriverDirectory = kind;
    else if (strcmp(function, "OpenFile") == 0)
        Faults.OpenFile = kind;
    else if (strcmp(function, "GetFileVersionInfoA") == 0)
        Faults.FileVersionInfo = kind;
    else if (strcmp(function, "VerQueryValueA") == 0)
        Faults.QueryValue = kind;
    else {
        fprintf(stderr, "no fault for %s\n", function);
        abort();
    }
}

void SetPlatform9x(bool on)
{
    InstallHooks();
    Faults.Platform9x = on;
}

void BeforeSystemDirectoryCall(int n, std::function<void()> action)
{
    InstallHooks();
    Faults.SystemDirectoryCountdown = n > 0 ? n : 0;
    Faults.SystemDirectoryAction = n > 0 ? std::move(action) : std::function<void()>();
}

void FailGlobalAllocAt(int n)
{
    InstallHooks();
    Faults.GlobalAllocCountdown = n;
}

void ResetFaults()
{
    InstallHooks();
    Faults = FAULTS();
}

int OutstandingGlobalBlocks()
{
    InstallHooks();
    return static_cast<int>(Blocks.size());
}

int OpenSearchHandles()
{
    InstallHooks();
    return static_cast<int>(Searches.size());
}
