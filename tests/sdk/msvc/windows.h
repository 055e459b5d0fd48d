/* The few Win32 declarations that the caller without C runtime or SDK
 * needs, spelled as the Win32 API spells them: enough for quvdb32.h and for
 * writing its report to standard output. */
#ifndef QUVDB_CALLER_WINDOWS_H
#define QUVDB_CALLER_WINDOWS_H

#define WINAPI __stdcall
#define DECLSPEC_IMPORT __declspec(dllimport)

typedef int BOOL;
typedef unsigned char BYTE;
typedef char CHAR;
typedef long LONG;
typedef unsigned long DWORD;
typedef unsigned int UINT;
typedef void *HANDLE;
typedef char *LPSTR;
typedef const char *LPCSTR;

#define STD_OUTPUT_HANDLE ((DWORD)-11)

DECLSPEC_IMPORT HANDLE WINAPI GetStdHandle(DWORD which);
DECLSPEC_IMPORT BOOL WINAPI WriteFile(HANDLE file, const void *data, DWORD size, DWORD *written,
                                      void *overlapped);
DECLSPEC_IMPORT DWORD WINAPI GetLastError(void);
DECLSPEC_IMPORT void WINAPI SetLastError(DWORD code);
DECLSPEC_IMPORT void WINAPI ExitProcess(UINT code);

#endif
