// The faults of the windows build: they replace entries of the import
// address table of the loaded QUVDB32.dll, so only the library's own calls
// are affected.
#include "support.h"
#include "import_patch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

// ---- the import table of QUVDB32.dll: PatchImport (import_patch.h) ----

static int FunctionOf(const char *name)
{
    // A negative index means the name has no fault. A misspelled name therefore stops the test
    // here, where otherwise it would arm nothing and let the test pass without its fault.
    int call = FaultCallOf(name);
    if (call >= 0)
        return call;
    fprintf(stderr, "no fault for %s\n", name);
    abort();
}

// Everything a test can set, kept in one struct so that ResetFaults clears it all by swapping in a
// fresh one. Hooks on any thread read it, so it is touched only under HookLock.
struct FAULTS {
    // Standing faults, one per hooked function: a kind set here applies to every call of that
    // function until it is set again or reset.
    FAULT_KIND Kind[FAULT_CALL_COUNT] = {};
    // One countdown serves all functions, so arming it for one function replaces what was armed
    // before.
    FAULT_COUNTDOWN Countdown = {-1, 0, 0, 0};
    // Off until FailCallAt turns it on; until then Take records nothing and PlatformCalls returns
    // an empty list.
    bool Logging = false;
    bool Platform9x = false;
    // Calls of GetSystemDirectoryA still to come until the action runs; 0 means that no action is
    // pending.
    int SystemDirectoryCountdown = 0;
    std::string Unbindable; // the module or function the loader does not give
    std::function<void()> SystemDirectoryAction;
};
static FAULTS Faults;
static std::vector<PlatformCall> Calls;
// Blocks the library got from GlobalAlloc and has not yet passed to GlobalFree.
static std::set<HGLOBAL> Blocks;
// An open search: the folder it lists and the entry it returned last (the
// call log names that one, whatever the caller's buffer holds by then).
struct OpenSearch {
    std::string folder, last;
};
static std::map<HANDLE, OpenSearch> Searches;
// A count and not a set of handles: loading the same module twice gives the same handle but two
// references, and each needs its own FreeLibrary.
static int ModuleReferences; // LoadLibraryExA's references not yet freed
static std::map<HANDLE, std::string> Files;    // open file, and its path

// The library may be called from many threads at once: one lock covers the
// fault record, the call log and the two tables above. It is never held
// while a real function runs, nor while a test's action runs.
static SRWLOCK HookLock = SRWLOCK_INIT;
// An SRW lock is not recursive: a thread that takes it twice deadlocks. Code holding a guard must
// therefore not call Take, BindingFails or any other function here that makes its own guard, which
// is why the hooks keep their guards in small inner blocks.
struct HookGuard {
    HookGuard() { AcquireSRWLockExclusive(&HookLock); }
    ~HookGuard() { ReleaseSRWLockExclusive(&HookLock); }
    // A copy would release the lock a second time in its destructor.
    HookGuard(const HookGuard &) = delete;
    HookGuard &operator=(const HookGuard &) = delete;
};

// Every hooked call asks this first: the kind of fault for this call, after
// the countdown has counted it; the call is logged too.
static FAULT_KIND Take(int function, const std::string &subject, const std::string &detail = "")
{
    // The call is logged before the real function runs, so the log's failed flag tells only of the
    // countdown. A call failed by a standing fault, or by the system itself, is logged as not
    // failed.
    HookGuard guard;
    bool failed = TakeFaultCountdown(&Faults.Countdown, function) != 0;
    if (Faults.Logging)
        Calls.push_back(PlatformCall{FaultCallName(function), subject, detail, failed});
    // The countdown wins over the standing kind. FAULT_FAIL from either source looks the same to
    // the hook.
    return failed ? FAULT_FAIL : Faults.Kind[function];
}

// A std::string must not be built from a null pointer, and the library may pass NULL for some of
// these arguments.
static std::string Text(const char *text) { return text ? text : ""; }

static bool BindingFails(const std::string &name)
{
    // An empty name means that nothing is refused. The comparison ignores case, as Windows does
    // for module names.
    HookGuard guard;
    return !Faults.Unbindable.empty() && lstrcmpiA(Faults.Unbindable.c_str(), name.c_str()) == 0;
}

// Each type repeats the API's exact signature with WINAPI. In a 32-bit program the called function
// removes its own arguments from the stack, so a hook that differs from the real function would
// corrupt the library's stack.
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
typedef HANDLE(WINAPI *CREATE_FILE)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
typedef BOOL(WINAPI *READ_FILE)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
typedef BOOL(WINAPI *CLOSE_HANDLE)(HANDLE);

// The real functions behind the hooks. Install fills those in the import table; the version and
// printer driver functions stay NULL until the library asks for them through HookGetProcAddress.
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
static CREATE_FILE RealCreateFile;
static READ_FILE RealReadFile;
static CLOSE_HANDLE RealCloseHandle;

static HGLOBAL WINAPI HookGlobalAlloc(UINT flags, SIZE_T size)
{
    // The log has the requested size as its subject, in decimal, so a test can tell one allocation
    // from another.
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
    // With a NULL section the call lists the section names and the key has no meaning, so the log
    // leaves it empty.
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
        // The pattern "C:\drv\*.dll" gives the folder "C:\drv". Without a backslash rfind returns
        // npos and the whole pattern is kept.
        std::string folder = Text(pattern);
        HookGuard guard;
        Searches[search] = OpenSearch{folder.substr(0, folder.rfind('\\')), Text(data->cFileName)};
    }
    return search;
}

static BOOL WINAPI HookFindNextFile(HANDLE search, LPWIN32_FIND_DATAA data)
{
    // A copy is taken under the lock because Take needs the lock itself. A handle that is not in
    // the table leaves both strings empty, and the call still goes through.
    OpenSearch open;
    {
        HookGuard guard;
        auto known = Searches.find(search);
        if (known != Searches.end())
            open = known->second;
    }
    if (Take(FAULT_CALL_FIND_NEXT_FILE, open.folder, open.last) == FAULT_FAIL) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY); // a listing that breaks off, not one that ends
        return FALSE;
    }
    BOOL found = RealFindNextFile(search, data);
    if (found) {
        HookGuard guard;
        // Looked up again, since the lock was released during the real call and an iterator from
        // before it might no longer be valid.
        auto known = Searches.find(search);
        if (known != Searches.end())
            known->second.last = Text(data->cFileName);
    }
    return found;
}

static BOOL WINAPI HookFindClose(HANDLE search)
{
    {
        HookGuard guard; // forgotten before it is closed, as a block before it is freed
        Searches.erase(search);
    }
    return RealFindClose(search);
}

// The fault is decided by the caller and passed in, so both directory hooks share this. When
// FaultedDirectory supplies a result, only the returned length is faked: the buffer is left as the
// caller had it.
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
        // With a countdown of 2 the first call lowers it to 1, and the second lowers it to 0 and
        // takes the action. The swap leaves the stored action empty, so it runs once, and it runs
        // outside the lock, so it may call SetFault or the library.
        HookGuard guard;
        if (Faults.SystemDirectoryCountdown > 0 && --Faults.SystemDirectoryCountdown == 0)
            action.swap(Faults.SystemDirectoryAction);
    }
    // The action comes before Take, so a fault that it sets already applies to this very call.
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
    // Only a successful answer is changed, to Windows 98's platform and version 4.10; the other
    // fields keep the real system's values.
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
    // The handle is zeroed as the real function does, so a caller sees an ordinary file without
    // version information.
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
    // This kind reports success with the length of a whole VS_FIXEDFILEINFO, so the result and the
    // length alone do not show that the pointer is not one from the version block.
    if (fault == FAULT_OUTSIDE) {
        *value = FaultOutsidePointer(block);
        *length = sizeof(VS_FIXEDFILEINFO);
        return TRUE;
    }
    return RealVerQueryValue(block, subBlock, value, length);
}

static HANDLE WINAPI HookCreateFile(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                    DWORD disposition, DWORD flags, HANDLE model)
{
    if (Take(FAULT_CALL_CREATE_FILE, Text(path)) == FAULT_FAIL) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE file = RealCreateFile(path, access, share, security, disposition, flags, model);
    if (file != INVALID_HANDLE_VALUE) {
        // Only handles from CreateFileA enter this table; those from OpenFile are not counted by
        // OpenFileHandles.
        HookGuard guard;
        Files[file] = Text(path);
    }
    return file;
}

static BOOL WINAPI HookReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD done, LPOVERLAPPED at)
{
    // The path is copied out before Take locks again; it stays empty for a handle that did not
    // come from HookCreateFile.
    std::string path;
    {
        HookGuard guard;
        auto known = Files.find(file);
        if (known != Files.end())
            path = known->second;
    }
    if (Take(FAULT_CALL_READ_FILE, path) == FAULT_FAIL) {
        if (done != NULL)
            *done = 0;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    return RealReadFile(file, buffer, size, done, at);
}

static BOOL WINAPI HookCloseHandle(HANDLE object)
{
    {
        // CloseHandle also closes objects that are not files; erasing a handle that is not in the
        // table does nothing.
        HookGuard guard; // forgotten before it is closed, as a search is
        Files.erase(object);
    }
    return RealCloseHandle(object);
}

// T is deduced from both the pointer and the hook, so a hook whose signature differs from its real
// function does not compile. The import is switched before the real pointer is stored, so the
// library must not be running meanwhile.
template <typename T> static void Install(T &real, const char *dll, const char *function, T hook)
{
    void *original = PatchImport(dll, function, reinterpret_cast<void *>(hook));
    // A function that the library does not import could never fail on demand, so this ends the
    // test program at once.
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

// Holds the address of a typed Real pointer as void **, so that one table can serve functions of
// different signatures.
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
    // "C:\Windows\System32\VERSION.dll" becomes "VERSION.dll", the form FailBinding is given. For
    // a bare name find_last_of returns npos, and npos + 1 is 0, so the whole name is kept.
    std::string file = Text(path);
    file = file.substr(file.find_last_of("\\/:") + 1);
    // Take stands first so that the call is counted and logged even when the binding is refused.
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
    // This hook does not ask Take, so FreeLibrary is neither failed nor logged. Only a successful
    // call gives a reference back.
    BOOL freed = RealFreeLibrary(module);
    if (freed) {
        HookGuard guard;
        --ModuleReferences;
    }
    return freed;
}

static FARPROC WINAPI HookGetProcAddress(HMODULE module, LPCSTR name)
{
    // GetProcAddress accepts an ordinal in place of the name pointer. Such a value is no address,
    // so it must not reach the log or strcmp as text.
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
            // The real pointer is stored before the hook is handed out, so the hook cannot be
            // called while it is still NULL.
            HookGuard guard;
            *bound.real = reinterpret_cast<void *>(function);
            return bound.hook;
        }
    return function;
}

// Runs its body once. A second pass would find the hooks in the import table and store them as the
// real functions, and each hook would then call itself without end. QUVDB32.dll must be loaded by
// now, or the first Install aborts.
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
    Install(RealCreateFile, "KERNEL32.dll", "CreateFileA", HookCreateFile);
    Install(RealReadFile, "KERNEL32.dll", "ReadFile", HookReadFile);
    Install(RealCloseHandle, "KERNEL32.dll", "CloseHandle", HookCloseHandle);
}

// Before main, so before the library's first call binds its system DLLs
// (a program that makes no call of the library may not have loaded it).
static const bool HooksAtStart = GetModuleHandleA("QUVDB32.dll") != NULL && (InstallHooks(), true);

// The fault stays until it is set again or ResetFaults clears it.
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

// Counts from 1, the next call. With n of 0 or less, a pending action is dropped.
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
    // Arming also starts a new log, so PlatformCalls returns the calls made since the last
    // FailCallAt.
    ArmFaultCountdown(&Faults.Countdown, which, n, persistent);
    Faults.Logging = true;
    Calls.clear();
}

void FailGlobalAllocAt(int n) { FailCallAt("GlobalAlloc", n, false); }

// ResetFaults discards this count with the countdown, so it has to be read before the reset.
int FaultsFired()
{
    HookGuard guard;
    return Faults.Countdown.fired;
}

// Returns a copy, which the test can walk while other threads still add to the log.
std::vector<PlatformCall> PlatformCalls()
{
    HookGuard guard;
    return Calls;
}

// Clears the settings and the log but not the tables of blocks, searches and files or the module
// count. Those follow real resources, and a leak from before the reset must still show.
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

// NULL or an empty name lifts the refusal. As the library binds once per process, the name has to
// be set before that binding to have an effect.
void FailBinding(const char *name)
{
    HookGuard guard;
    Faults.Unbindable = name != NULL ? name : "";
}

// Successful loads less successful frees, counted since the hooks were installed.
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

int OpenFileHandles()
{
    InstallHooks();
    HookGuard guard;
    return static_cast<int>(Files.size());
}
