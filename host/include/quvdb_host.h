/* Test hooks of the host stand-in for the Win32 functions the library calls.
 * Host build only; none of these is exported from libquvdb32.so. */
#ifndef QUVDB_HOST_H
#define QUVDB_HOST_H

#include "quvdb_faults.h" /* FAULT_KIND: what a faulted call does instead */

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

/* Sets the FAULT_KIND of a function by its Win32 name ("GetSystemDirectoryA",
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
