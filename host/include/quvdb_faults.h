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

#endif
