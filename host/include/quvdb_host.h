/* Test hooks of the host stand-in for the Win32 functions the library calls.
 * Host build only; none of these is exported from libquvdb32.so.
 *
 * Threads: the hooks are process-wide and locked, so they may be set while
 * other threads call the stand-in (a call sees a change either before or
 * after it was made), and while nothing is armed the hooked calls of many
 * threads only read them. Which thread's call the nth of a countdown is,
 * is then down to the order the threads come in: tests that count calls
 * arm the hooks from one thread while no other calls. The texts of the
 * call log live until it is emptied, so it is read and emptied while no
 * other thread calls. */
#ifndef QUVDB_HOST_H
#define QUVDB_HOST_H

#include "quvdb_fault_calls.h" /* FAULT_KIND: what a faulted call does instead */

#ifdef __cplusplus
extern "C" {
#endif

/* Global-heap blocks taken with GlobalAlloc and not yet released. */
int HostOutstandingGlobalBlocks(void);

/* Search handles from FindFirstFileA not yet closed with FindClose. */
int HostOpenSearchHandles(void);

/* File handles from CreateFileA not yet closed with CloseHandle. */
int HostOpenFileHandles(void);

/* The nth GlobalAlloc from now (1 = the next one) fails with a null handle;
 * 0 turns this off. Each call of this hook restarts the count. The same as
 * HostFailCallAt("GlobalAlloc", n, 0). */
void HostFailGlobalAllocAt(int n);

/* The one countdown: the nth call from now (1 = the next) of the named
 * function fails as FAULT_FAIL makes it fail, and with persistent set every
 * call of it after that one fails too; n = 0 turns it off. Names as for
 * HostSetFault. Setting it restarts
 * the count of faults fired. Returns 0 for an unknown name. */
int HostFailCallAt(const char *function, int n, int persistent);
/* Calls that the countdown has failed since it was last set. */
int HostFaultsFired(void);

/* The call log: on (emptied) or off. While on, every call of the functions
 * named for HostFailCallAt is kept in order with what it was for: the path
 * (OpenFile, FindFirstFileA, the version functions), section and key
 * joined by a line feed (GetPrivateProfileStringA; empty for the section
 * list), the block size (GlobalAlloc), or the folder listed and the name
 * returned before it, joined by a line feed (FindNextFileA). */
void HostLogCalls(int on);
int HostLoggedCalls(void);
/* The ith logged call; 0 past the end. The texts live until the log is
 * emptied. */
int HostLoggedCall(int i, const char **function, const char **subject, int *failed);

/* Sets the FAULT_KIND of a function by its Win32 name, one of those in
 * FaultCallName (quvdb_fault_calls.h). Returns 0 for an unknown name. */
int HostSetFault(const char *function, int fault);

/* Runs action(context) once, just before the nth call (1 = the next) of the
 * named function from now; n = 0 turns it off. Same names as HostSetFault;
 * returns 0 for an unknown name. Lets a test change the file tree between
 * two steps of one library call. */
int HostBeforeCall(const char *function, int n, void (*action)(void *), void *context);

/* LoadLibraryExA (and LoadLibraryA) fail for the module of this file name, or GetProcAddress for
 * the function of this name (ignoring case), until reset; NULL or "": off.
 * Lets a test make one system DLL, or one of its functions, unavailable. */
void HostFailBinding(const char *name);

/* References to the stand-in's modules that LoadLibraryExA gave and
 * FreeLibrary has not released. */
int HostModuleReferences(void);

/* Turns every fault off, including the countdown and HostBeforeCall, and
 * the call log. */
void HostResetFaults(void);

#ifdef __cplusplus
}
#endif

#endif
