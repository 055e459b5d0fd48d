/* What a faulted platform call does instead of its work: one list for the
 * host stand-in's hooks and for the test suite on both platforms (on
 * Windows the suite patches the library's import table with the same
 * meanings). Plain C, no other header needed, so the Windows build can
 * include it without the stand-in. */
#ifndef QUVDB_FAULTS_H
#define QUVDB_FAULTS_H

enum FAULT_KIND {
    FAULT_NONE = 0,       /* works as usual */
    FAULT_FAIL = 1,       /* fails as documented: 0, FALSE, NULL, HFILE_ERROR or
                             INVALID_HANDLE_VALUE; the profile function gives
                             its empty default and 0 */
    FAULT_TOO_LONG = 2,   /* GetSystemDirectoryA, GetWindowsDirectoryA: report a
                             needed size 40 beyond the buffer's (300 for 260)
                             without filling the buffer */
    FAULT_BUFFER_SIZE = 3, /* the same two: report the buffer's own size (the
                              text and its NUL would not fit), buffer unfilled */
    FAULT_OUTSIDE = 4      /* VerQueryValueA: succeed with a pointer outside the
                              block, as a damaged module can make it */
};

/* The one fault record of the countdown, as the stand-in and the Windows
 * import-table hooks both keep it: the nth call of one function fails, and
 * when persistent every call of it after that one too. The record has no
 * lock: its keeper arms it and counts with it under a lock of its own, or
 * from one thread at a time. While it is off (target -1) TakeFaultCountdown
 * only reads it, so calls on many threads may count at once. */
typedef struct FAULT_COUNTDOWN {
    int target;     /* the function's number in its layer; -1: off */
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
