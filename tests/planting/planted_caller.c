/* A setup program's way of loading the library: LoadLibraryA("QUVDB32.dll")
 * from its own folder, beside which the planting test puts a fake
 * VERSION.dll and WINSPOOL.DRV. It asks for a model whose main module is in
 * the system directory (its version must be read) and whose resource module
 * is only in the printer driver tree (the tree must be searched), and exits
 * with 0 when both paths are right. Nothing in this process loads the
 * spooler or the version library before the library does: a module already
 * loaded would be handed to the library whatever it asked for. The fixture
 * is written by a child (this program with --prepare), which takes the
 * driver directory from the spooler, loaded from the system directory only. */
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include "quvdb32.h"

typedef BOOL(WINAPI *DRIVER_DIRECTORY)(LPSTR, LPSTR, DWORD, LPBYTE, DWORD, LPDWORD);

static const char ResourceTail[] = "\\plant\\QTPLANTR.DLL";

static BOOL WriteText(const char *path, const char *text)
{
    DWORD written = 0;
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    BOOL ok = file != INVALID_HANDLE_VALUE && WriteFile(file, text, (DWORD)strlen(text), &written, NULL);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    return ok;
}

/* The database, and a copy of kernel32.dll as the resource module below
 * the driver directory. Gone's resource module is nowhere: the planting
 * test's lookup of it with quvdb.exe names the places searched. */
static int Prepare(const char *system, const char *database)
{
    char path[MAX_PATH * 2], drivers[MAX_PATH], folder[MAX_PATH + 16], resource[MAX_PATH * 2];
    DWORD needed = 0;
    HMODULE spooler;
    DRIVER_DIRECTORY driverDirectory;
    snprintf(path, sizeof(path), "%s\\WINSPOOL.DRV", system);
    spooler = LoadLibraryExA(path, NULL, LOAD_LIBRARY_SEARCH_SYSTEM32);
    driverDirectory = spooler ? (DRIVER_DIRECTORY)(void (*)(void))GetProcAddress(spooler, "GetPrinterDriverDirectoryA")
                              : NULL;
    if (driverDirectory == NULL || !driverDirectory(NULL, NULL, 1, (LPBYTE)drivers, sizeof(drivers), &needed))
        return 3;
    snprintf(folder, sizeof(folder), "%s\\plant", drivers);
    snprintf(resource, sizeof(resource), "%s%s", drivers, ResourceTail);
    snprintf(path, sizeof(path), "%s\\kernel32.dll", system);
    CreateDirectoryA(drivers, NULL);
    CreateDirectoryA(folder, NULL);
    if (!CopyFileA(path, resource, FALSE) ||
        !WriteText(database, "[Plant]\r\nLoadDLL=kernel32.dll\r\nResDLL=QTPLANTR.DLL\r\nVersion=1.0.0.0\r\n"
                             "[Gone]\r\nLoadDLL=kernel32.dll\r\nResDLL=QTGONE.DLL\r\nVersion=1.0.0.0\r\n"))
        return 3;
    return 0;
}

static DWORD RunPrepare(void)
{
    char self[MAX_PATH], line[MAX_PATH + 16];
    STARTUPINFOA startup;
    PROCESS_INFORMATION process;
    DWORD status = 3;
    if (GetModuleFileNameA(NULL, self, sizeof(self)) == 0)
        return 3;
    snprintf(line, sizeof(line), "\"%s\" --prepare", self);
    memset(&startup, 0, sizeof(startup));
    startup.cb = sizeof(startup);
    if (!CreateProcessA(self, line, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process))
        return 3;
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return status;
}

int main(int argc, char **argv)
{
    char system[MAX_PATH], windows[MAX_PATH], database[MAX_PATH + 16], mainModule[MAX_PATH * 2];
    HMODULE library;
    PFN_GETPRINTERDB getPrinterDB;
    PRINTERDB_RECORD record;
    size_t length;
    BOOL ok, right;

    if (!GetSystemDirectoryA(system, MAX_PATH) || !GetWindowsDirectoryA(windows, MAX_PATH))
        return 3;
    snprintf(database, sizeof(database), "%s\\quvdb.ini", windows);
    if (argc == 2 && strcmp(argv[1], "--prepare") == 0)
        return Prepare(system, database);
    if (RunPrepare() != 0)
        return 3;

    library = LoadLibraryA("QUVDB32.dll");
    getPrinterDB = library ? (PFN_GETPRINTERDB)(void (*)(void))GetProcAddress(library, "GetPrinterDB") : NULL;
    if (getPrinterDB == NULL)
        return 4;
    memset(&record, 0, sizeof(record));
    SetLastError(0xDEAD);
    ok = getPrinterDB("Plant", &record);
    printf("GetPrinterDB %d %lu\nLoadDLL %s\nResDLL %s\n", ok, (unsigned long)GetLastError(), record.LoadDLL,
           record.ResDLL);
    snprintf(mainModule, sizeof(mainModule), "%s\\kernel32.dll", system);
    length = strlen(record.ResDLL);
    right = ok && lstrcmpiA(record.LoadDLL, mainModule) == 0 && length > strlen(ResourceTail) &&
            lstrcmpiA(record.ResDLL + length - strlen(ResourceTail), ResourceTail) == 0 &&
            GetFileAttributesA(record.ResDLL) != INVALID_FILE_ATTRIBUTES;
    if (!right)
        printf("expected %s and a path ending in %s\n", mainModule, ResourceTail);

    DeleteFileA(database);
    if (right) {
        DeleteFileA(record.ResDLL);
        record.ResDLL[length - (sizeof("QTPLANTR.DLL") - 1) - 1] = '\0';
        RemoveDirectoryA(record.ResDLL);
    }
    return right ? 0 : 1;
}
