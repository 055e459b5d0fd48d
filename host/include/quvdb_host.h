/* Test hooks of the host stand-in for the Win32 functions the library calls.
 * Host build only; none of these is exported from libquvdb32.so. */
#ifndef QUVDB_HOST_H
#define QUVDB_HOST_H

#ifdef __cplusplus
extern "C" {
#endif

/* Global-heap blocks taken with GlobalAlloc and not yet released. */
int HostOutstandingGlobalBlocks(void);

/* Search handles from FindFirstFileA not yet closed with FindClose. */
int HostOpenSearchHandles(void);

/* The nth GlobalAlloc from now (1 = the next one) fails with a null handle;
 * 0 turns this off. Each call of this hook restarts the count. */
void HostFailGlobalAllocAt(int n);

/* What a named platform call does instead of its work. */
enum HOST_FAULT {
    HOST_FAULT_NONE = 0,    /* works as usual */
    HOST_FAULT_FAIL = 1,    /* fails as documented: 0 / FALSE / HFILE_ERROR */
    HOST_FAULT_TOO_LONG = 2, /* GetSystemDirectoryA, GetWindowsDirectoryA: report a
                                needed size of 300 without filling the buffer */
    HOST_FAULT_BUFFER_SIZE = 3, /* the same two: report the buffer's own size (the
                                   text and its NUL would not fit), buffer unfilled */
    HOST_FAULT_OUTSIDE = 4      /* VerQueryValueA: succeed with a pointer outside the
                                   block, as a damaged module can make it */
};

/* Sets the fault of a function by its Win32 name ("GetSystemDirectoryA",
 * "GetWindowsDirectoryA", "GetPrinterDriverDirectoryA", "GetVersionExA",
 * "OpenFile", "FindFirstFileA", "GetFileVersionInfoSizeA",
 * "GetFileVersionInfoA", "VerQueryValueA", "GetPrivateProfileStringA").
 * Returns 0 for an unknown name. */
int HostSetFault(const char *function, int fault);

/* Runs action(context) once, just before the nth call (1 = the next) of the
 * named function from now; n = 0 turns it off. Same names as HostSetFault;
 * returns 0 for an unknown name. Lets a test change the file tree between
 * two steps of one library call. */
int HostBeforeCall(const char *function, int n, void (*action)(void *), void *context);

/* Turns every fault off, including HostFailGlobalAllocAt and HostBeforeCall. */
void HostResetFaults(void);

#ifdef __cplusplus
}
#endif

#endif
