/* The platform functions a test can fault, and what a faulted call does
 * instead of its work: one table for the host stand-in's hooks and for the
 * test suite on both platforms (on Windows the suite patches the library's
 * import table with the same meanings). Plain C and the C library only, so
 * the Windows build can include it without the stand-in. */
#ifndef QUVDB_FAULT_CALLS_H
#define QUVDB_FAULT_CALLS_H

#include <string.h>

/* The functions a test can fault, by their number in FaultCallName. */
enum FAULT_CALL {
    FAULT_CALL_GLOBAL_ALLOC,
    FAULT_CALL_GET_PRIVATE_PROFILE_STRING,
    FAULT_CALL_OPEN_FILE,
    FAULT_CALL_GET_WINDOWS_DIRECTORY,
    FAULT_CALL_GET_SYSTEM_DIRECTORY,
    FAULT_CALL_GET_PRINTER_DRIVER_DIRECTORY,
    FAULT_CALL_GET_VERSION_EX,
    FAULT_CALL_FIND_FIRST_FILE,
    FAULT_CALL_FIND_NEXT_FILE,
    FAULT_CALL_GET_FILE_VERSION_INFO_SIZE,
    FAULT_CALL_GET_FILE_VERSION_INFO,
    FAULT_CALL_VER_QUERY_VALUE,
    FAULT_CALL_LOAD_LIBRARY,
    FAULT_CALL_GET_PROC_ADDRESS,
    FAULT_CALL_CREATE_FILE,
    FAULT_CALL_READ_FILE,
    FAULT_CALL_COUNT
};

/* The function's Win32 name; NULL past the table. */
static inline const char *FaultCallName(int call)
{
    static const char *const names[FAULT_CALL_COUNT] = {
        "GlobalAlloc",   "GetPrivateProfileStringA", "OpenFile",
        "GetWindowsDirectoryA", "GetSystemDirectoryA", "GetPrinterDriverDirectoryA",
        "GetVersionExA", "FindFirstFileA",         "FindNextFileA",
        "GetFileVersionInfoSizeA", "GetFileVersionInfoA", "VerQueryValueA",
        "LoadLibraryExA",  "GetProcAddress",
        "CreateFileA",   "ReadFile",
    };
    return call >= 0 && call < FAULT_CALL_COUNT ? names[call] : NULL;
}

/* The number of the function named name; -1 for any other name. */
static inline int FaultCallOf(const char *name)
{
    if (name == NULL)
        return -1;
    for (int call = 0; call < FAULT_CALL_COUNT; call++)
        if (strcmp(FaultCallName(call), name) == 0)
            return call;
    return -1;
}

enum FAULT_KIND {
    FAULT_NONE = 0,       /* works as usual */
    FAULT_FAIL = 1,       /* fails as documented: 0, FALSE, NULL, HFILE_ERROR or
                             INVALID_HANDLE_VALUE; the profile function gives
                             its empty default and 0 */
    FAULT_TOO_LONG = 2,   /* GetSystemDirectoryA, GetWindowsDirectoryA: report a
                             needed size FAULT_TOO_LONG_BEYOND past the
                             buffer's (300 for 260) without filling it */
    FAULT_BUFFER_SIZE = 3, /* the same two: report the buffer's own size (the
                              text and its NUL would not fit), buffer unfilled */
    FAULT_OUTSIDE = 4      /* VerQueryValueA: succeed with a pointer outside the
                              block, as a damaged module can make it */
};

enum {
    FAULT_TOO_LONG_BEYOND = 40,      /* see FAULT_TOO_LONG */
    FAULT_OUTSIDE_BELOW = 0x100000   /* FAULT_OUTSIDE: this far below the block */
};

/* GetSystemDirectoryA or GetWindowsDirectoryA under fault, for a buffer of
 * size bytes: nonzero with *result what the call returns, the buffer left
 * alone; 0 when the call is to do its work (FAULT_NONE). */
static inline int FaultedDirectory(int fault, unsigned size, unsigned *result)
{
    switch (fault) {
    case FAULT_FAIL:
        *result = 0;
        return 1;
    case FAULT_TOO_LONG:
        *result = size + FAULT_TOO_LONG_BEYOND;
        return 1;
    case FAULT_BUFFER_SIZE:
        *result = size;
        return 1;
    default:
        return 0;
    }
}

/* VerQueryValueA under FAULT_OUTSIDE: the value it points at. */
static inline void *FaultOutsidePointer(const void *block)
{
    return (void *)((const char *)block - FAULT_OUTSIDE_BELOW);
}

/* The one fault record of the countdown, as the stand-in and the Windows
 * import-table hooks both keep it: the nth call of one function fails, and
 * when persistent every call of it after that one too. The record has no
 * lock: its keeper arms it and counts with it under a lock of its own, or
 * from one thread at a time. While it is off (target -1) TakeFaultCountdown
 * only reads it, so calls on many threads may count at once. */
typedef struct FAULT_COUNTDOWN {
    int target;     /* the function's FAULT_CALL; -1: off */
    int countdown;  /* calls of target still to come before the failing one */
    int persistent; /* every call after the failing one fails too */
    int fired;      /* calls the countdown has failed */
} FAULT_COUNTDOWN;

static inline void ArmFaultCountdown(FAULT_COUNTDOWN *record, int target, int n, int persistent)
{
    record->target = n > 0 ? target : -1;
    record->countdown = n > 0 ? n : 0;
    record->persistent = persistent != 0;
    record->fired = 0;
}

/* Counts one call of target; nonzero when this call is to fail. */
static inline int TakeFaultCountdown(FAULT_COUNTDOWN *record, int target)
{
    int failed = 0;
    if (target == record->target) {
        if (record->countdown > 0)
            failed = --record->countdown == 0;
        else
            failed = record->persistent && record->fired > 0;
        if (failed)
            record->fired++;
    }
    return failed;
}

#endif
