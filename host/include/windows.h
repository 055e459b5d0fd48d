/* The Win32 declarations that QUVDB32 and its tests use, for the host build
 * (i386 and x86-64 Linux). Spelled as the Win32 API spells them, so that one source
 * compiles against this header and against the Windows toolchain's own.
 * The functions are implemented in host/src over POSIX. Usable from C and C++. */
#ifndef QUVDB_HOST_WINDOWS_H
#define QUVDB_HOST_WINDOWS_H

#include <stddef.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- calling convention and linkage ---- */
#if defined(__i386__)
#define WINAPI __attribute__((stdcall))
#else
#define WINAPI
#endif
/* On i386 the callee pops its own arguments, so a function's definition and any pointer it is
   called through must both carry WINAPI. On x86-64 the macro is empty, and a mismatch would not
   show there. */
#define APIENTRY WINAPI
#define CALLBACK WINAPI
#define DECLSPEC_IMPORT
/* Expands to nothing, so the prototypes below are plain external declarations that host/src can
   define. */
#define WINBASEAPI DECLSPEC_IMPORT

/* ---- basic types ----
 * Windows keeps int and long at 32 bits at both widths (ILP32, LLP64); only
 * pointers and the _PTR types grow to 64 bits on x64. Linux at 64 bits is
 * LP64, where long is 8 bytes, so there the 32-bit types are made of int.
 * At each width the _PTR types are as wide as intptr_t. */
typedef int BOOL;
typedef unsigned char BYTE;
/* Plain char is signed on x86: the byte 0x81 reads as -127, so it must be cast to BYTE before a
   range test or use as an index. */
typedef char CHAR;
typedef unsigned char UCHAR;
typedef short SHORT;
typedef unsigned short USHORT;
typedef unsigned short WORD;
typedef unsigned short WCHAR; /* UTF-16 code unit, as on Windows (not wchar_t) */
#if defined(__LP64__)
/* The same 32 bits as in the other branch but another type to the compiler: a printf format that
   fits DWORD at one width need not fit at the other without a cast. */
typedef unsigned int DWORD;
typedef int LONG;
typedef unsigned int ULONG;
#else
typedef unsigned long DWORD;
typedef long LONG;
typedef unsigned long ULONG;
#endif
typedef int INT;
typedef unsigned int UINT;
typedef long long LONGLONG;
typedef unsigned long long ULONGLONG;
#if defined(__LP64__)
typedef long LONG_PTR;
typedef unsigned long ULONG_PTR;
typedef long INT_PTR;
typedef unsigned long UINT_PTR;
#else
typedef long LONG_PTR;
typedef unsigned long ULONG_PTR;
typedef int INT_PTR;
typedef unsigned int UINT_PTR;
#endif
typedef ULONG_PTR SIZE_T;
typedef ULONG_PTR DWORD_PTR;

typedef void *PVOID;
typedef void *LPVOID;
typedef const void *LPCVOID;
typedef CHAR *LPSTR;
typedef CHAR *PSTR;
typedef const CHAR *LPCSTR;
typedef const CHAR *PCSTR;
typedef BYTE *LPBYTE;
typedef BYTE *PBYTE;
typedef WORD *LPWORD;
typedef DWORD *LPDWORD;
typedef DWORD *PDWORD;
typedef LONG *LPLONG;
typedef LONG *PLONG;
typedef UINT *PUINT;
typedef BOOL *LPBOOL;
typedef int HFILE;

typedef void *HANDLE;
typedef HANDLE HGLOBAL;
typedef HANDLE HLOCAL;
/* The struct exists just to give HINSTANCE a pointer type of its own: an HMODULE converts to
   HANDLE silently, but C++ refuses the reverse without a cast. */
struct HINSTANCE__ { int unused; };
typedef struct HINSTANCE__ *HINSTANCE;
typedef HINSTANCE HMODULE;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
/* The count includes the NUL, which leaves 259 characters of text. */
#define MAX_PATH 260

/* Going through LONG_PTR widens -1 to pointer size, so every bit is set at both widths.
   FindFirstFileA and CreateFileA report failure with this value and not with NULL, so a null test
   would take a failure for a handle. */
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
#define HFILE_ERROR ((HFILE)-1)

#define MAKEWORD(a, b) ((WORD)(((BYTE)((DWORD_PTR)(a) & 0xff)) | ((WORD)((BYTE)((DWORD_PTR)(b) & 0xff))) << 8))
/* The upper half becomes a DWORD before the shift. As a bare WORD it would promote to int, and
   0x8000 << 16 would run into the sign bit. MAKELONG(2, 0x8000) has the bits 0x80000002, a
   negative LONG. */
#define MAKELONG(a, b) ((LONG)(((WORD)((DWORD_PTR)(a) & 0xffff)) | ((DWORD)((WORD)((DWORD_PTR)(b) & 0xffff))) << 16))
#define LOWORD(l) ((WORD)((DWORD_PTR)(l) & 0xffff))
/* No mask is needed: the cast to WORD drops whatever lies above bit 31, such as the sign extension
   of a negative LONG on x64. HIWORD(0x00050001) is 5. */
#define HIWORD(l) ((WORD)((DWORD_PTR)(l) >> 16))
#define LOBYTE(w) ((BYTE)((DWORD_PTR)(w) & 0xff))
#define HIBYTE(w) ((BYTE)((DWORD_PTR)(w) >> 8))

#define UNREFERENCED_PARAMETER(p) ((void)(p))
#define ZeroMemory(d, n) memset((d), 0, (n))
/* Length comes before value here, the reverse of memset, and both are integers, so swapped
   arguments compile silently. */
#define FillMemory(d, n, v) memset((d), (v), (n))
/* Source and destination must not overlap; MoveMemory is the one for overlapping ranges. */
#define CopyMemory(d, s, n) memcpy((d), (s), (n))
#define MoveMemory(d, s, n) memmove((d), (s), (n))

/* ---- error codes ---- */
#define ERROR_SUCCESS 0L
#define NO_ERROR 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_BAD_FORMAT 11L
#define ERROR_INVALID_DATA 13L
#define ERROR_OUTOFMEMORY 14L
#define ERROR_NO_MORE_FILES 18L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_CALL_NOT_IMPLEMENTED 120L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_INVALID_NAME 123L
#define ERROR_MORE_DATA 234L
#define ERROR_INVALID_ADDRESS 487L
#define ERROR_NOACCESS 998L
#define ERROR_INVALID_FLAGS 1004L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_INVALID_DLL 1154L
#define ERROR_DLL_NOT_FOUND 1157L
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812L
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L

/* ---- module entry point ---- */
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

/* ---- files ---- */
typedef struct _FILETIME {
    /* The low half comes first. To join the halves, widen the high one to ULONGLONG before
       shifting it by 32. The structure is aligned to 4 bytes, so it should not be read through a
       64-bit integer pointer. */
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
} FILETIME, *PFILETIME, *LPFILETIME;

#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400
/* Has every flag bit set, so a test such as & FILE_ATTRIBUTE_DIRECTORY succeeds on it too: compare
   with this value before testing flags. */
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)

/* The fields before the names take 4 + 3 * 8 + 4 * 4 = 44 bytes. The names add 260 + 14, giving
   318, and DWORD alignment pads that to the 320 checked below. */
typedef struct _WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    /* High half first, unlike FILETIME. The size needs 64-bit arithmetic: with high 1 and low 5 it
       is 4294967301 bytes. */
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    CHAR cFileName[MAX_PATH];
    CHAR cAlternateFileName[14];
} WIN32_FIND_DATAA, *PWIN32_FIND_DATAA, *LPWIN32_FIND_DATAA;

/* Less than half of MAX_PATH: szPathName has room for 127 characters and the NUL, so it cannot
   hold every path that fits a MAX_PATH buffer. */
#define OFS_MAXPATHNAME 128
typedef struct _OFSTRUCT {
    BYTE cBytes;
    BYTE fFixedDisk;
    WORD nErrCode;
    WORD Reserved1;
    WORD Reserved2;
    CHAR szPathName[OFS_MAXPATHNAME];
} OFSTRUCT, *POFSTRUCT, *LPOFSTRUCT;

/* Zero is no bit that can be tested: style & OF_READ is 0 for every style. */
#define OF_READ 0x00000000
/* The file is opened just to see that it can be and is closed again, so the result serves for
   comparison with HFILE_ERROR and is not a handle to read from or close. */
#define OF_EXIST 0x00004000

/* ---- system version ---- */
typedef struct _OSVERSIONINFOA {
    /* The caller sets this before GetVersionExA; it tells the function which of the two structures
       it was given, 148 or 156 bytes. */
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
} OSVERSIONINFOA, *POSVERSIONINFOA, *LPOSVERSIONINFOA;

/* The first 148 bytes match OSVERSIONINFOA field for field, which is what lets a pointer to this
   structure be cast for GetVersionExA. */
typedef struct _OSVERSIONINFOEXA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
} OSVERSIONINFOEXA, *POSVERSIONINFOEXA, *LPOSVERSIONINFOEXA;

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2

/* ---- version resources ---- */
typedef struct tagVS_FIXEDFILEINFO {
    DWORD dwSignature;
    DWORD dwStrucVersion;
    /* Four 16-bit parts in two DWORDs: version 5.1.2600.0 has 0x00050001 here and 0x0A280000 in
       dwFileVersionLS. Compare this one first, then the other, both unsigned. */
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    /* Only the bits set in this mask are meaningful in dwFileFlags. */
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
} VS_FIXEDFILEINFO;

/* Too large for a 32-bit signed long, so the constant is unsigned long on i386 and a positive
   64-bit long on x86-64; it compares correctly with a DWORD at both. */
#define VS_FFI_SIGNATURE 0xFEEF04BDL
#define VS_FFI_STRUCVERSION 0x00010000L
#define VS_FFI_FILEFLAGSMASK 0x0000003FL
#define VOS__WINDOWS32 0x00000004L
#define VOS_NT_WINDOWS32 0x00040004L
#define VFT_UNKNOWN 0x00000000L
#define VFT_APP 0x00000001L
#define VFT_DLL 0x00000002L
#define VFT2_UNKNOWN 0x00000000L

/* ---- global heap ---- */
#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)
/* A moveable block is known by a handle, not an address: GlobalLock gives the pointer. GPTR's
   result is itself the pointer. */
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)

/* ---- functions ---- */
WINBASEAPI DWORD WINAPI GetLastError(void);
/* The code tells something only after a call has reported failure: GetPrinterDriverDirectoryA, for
   one, leaves 183 behind when it succeeds. */
WINBASEAPI void WINAPI SetLastError(DWORD dwErrCode);

/* The result must be compared with uSize. "C:\windows" has 10 characters: with uSize 11 the call
   returns 10, with uSize 10 it returns 11 and leaves the buffer unfilled, and 0 means failure. */
WINBASEAPI UINT WINAPI GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize);
WINBASEAPI UINT WINAPI GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize);
/* Calling with cbBuf 0 fails with ERROR_INSUFFICIENT_BUFFER but stores the size needed, NUL
   included: 41 for the w32x86 folder. An earlier failure (server name, environment, level) leaves
   *pcbNeeded untouched, so set it beforehand. */
WINBASEAPI BOOL WINAPI GetPrinterDriverDirectoryA(LPSTR pName, LPSTR pEnvironment, DWORD Level,
                                                  LPBYTE pDriverDirectory, DWORD cbBuf,
                                                  LPDWORD pcbNeeded);
WINBASEAPI BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA lpVersionInformation);

/* The result leaves out the final NUL. A null section or key asks for a list of names, each ended
   by its own NUL, so string functions see just the first one. */
WINBASEAPI DWORD WINAPI GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName,
                                                 LPCSTR lpDefault, LPSTR lpReturnedString,
                                                 DWORD nSize, LPCSTR lpFileName);
WINBASEAPI HFILE WINAPI OpenFile(LPCSTR lpFileName, LPOFSTRUCT lpReOpenBuff, UINT uStyle);

/* The first match is already in the structure on return, so a loop must use it before calling
   FindNextFileA. */
WINBASEAPI HANDLE WINAPI FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData);
/* FALSE means the end as well as an error; ERROR_NO_MORE_FILES tells the end. */
WINBASEAPI BOOL WINAPI FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData);
WINBASEAPI BOOL WINAPI FindClose(HANDLE hFindFile);

WINBASEAPI HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
WINBASEAPI LPVOID WINAPI GlobalLock(HGLOBAL hMem);
WINBASEAPI BOOL WINAPI GlobalUnlock(HGLOBAL hMem);
/* Returns NULL on success and the handle itself on failure, the reverse of GlobalAlloc. */
WINBASEAPI HGLOBAL WINAPI GlobalFree(HGLOBAL hMem);
WINBASEAPI SIZE_T WINAPI GlobalSize(HGLOBAL hMem);

WINBASEAPI LPSTR WINAPI lstrcpyA(LPSTR lpString1, LPCSTR lpString2);
WINBASEAPI LPSTR WINAPI lstrcatA(LPSTR lpString1, LPCSTR lpString2);
WINBASEAPI int WINAPI lstrlenA(LPCSTR lpString);
WINBASEAPI int WINAPI lstrcmpA(LPCSTR lpString1, LPCSTR lpString2);
WINBASEAPI int WINAPI lstrcmpiA(LPCSTR lpString1, LPCSTR lpString2);

WINBASEAPI UINT WINAPI GetACP(void);
/* The answer holds only for a byte that starts a character, so text must be walked from its
   beginning. In code page 932 the bytes 0x83 0x5C are one character, and the second is no
   backslash. */
WINBASEAPI BOOL WINAPI IsDBCSLeadByte(BYTE TestChar);

WINBASEAPI DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR lptstrFilename, LPDWORD lpdwHandle);
WINBASEAPI BOOL WINAPI GetFileVersionInfoA(LPCSTR lptstrFilename, DWORD dwHandle, DWORD dwLen,
                                           LPVOID lpData);
/* The pointer handed back lies inside pBlock: it is not freed by itself and dies with the block. */
WINBASEAPI BOOL WINAPI VerQueryValueA(LPCVOID pBlock, LPCSTR lpSubBlock, LPVOID *lplpBuffer,
                                      PUINT puLen);

/* ---- modules: the stand-in's own, VERSION.dll and WINSPOOL.DRV ---- */
typedef INT_PTR(WINAPI *FARPROC)(void);
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
WINBASEAPI HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName);
WINBASEAPI HMODULE WINAPI LoadLibraryExA(LPCSTR lpLibFileName, HANDLE hFile, DWORD dwFlags);
WINBASEAPI BOOL WINAPI FreeLibrary(HMODULE hLibModule);
/* The result must be cast to the function's true type, WINAPI included, before the call, and not
   used once the module is unloaded. */
WINBASEAPI FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName);

/* ---- threads ---- */
WINBASEAPI void WINAPI Sleep(DWORD dwMilliseconds);
/* Full barriers, as the platform's are. */
static __inline__ LONG InterlockedCompareExchange(LONG volatile *Destination, LONG Exchange, LONG Comparand)
{
    /* On a mismatch the builtin writes the value it found into Comparand; on a match Comparand
       already equals it. Either way the old value is returned: with 2 stored and 0 expected, 2
       comes back and nothing changes. The 0 argument asks for the strong form, as a weak one could
       fail on a match and still look like success. */
    __atomic_compare_exchange_n(Destination, &Comparand, Exchange, 0, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return Comparand;
}
static __inline__ LONG InterlockedExchange(LONG volatile *Target, LONG Value)
{
    return __atomic_exchange_n(Target, Value, __ATOMIC_SEQ_CST);
}

/* ANSI names without the suffix, as the Windows headers map them without UNICODE */
typedef WIN32_FIND_DATAA WIN32_FIND_DATA;
typedef LPWIN32_FIND_DATAA LPWIN32_FIND_DATA;
typedef OSVERSIONINFOA OSVERSIONINFO;
typedef LPOSVERSIONINFOA LPOSVERSIONINFO;
/* These are macros, so they rename the word wherever it appears after this header, members and
   local names included. */
#define GetWindowsDirectory GetWindowsDirectoryA
#define GetSystemDirectory GetSystemDirectoryA
#define GetPrinterDriverDirectory GetPrinterDriverDirectoryA
#define GetVersionEx GetVersionExA
#define GetPrivateProfileString GetPrivateProfileStringA
#define FindFirstFile FindFirstFileA
#define FindNextFile FindNextFileA
#define lstrcpy lstrcpyA
#define lstrcat lstrcatA
#define lstrlen lstrlenA
#define lstrcmp lstrcmpA
#define lstrcmpi lstrcmpiA
#define GetFileVersionInfoSize GetFileVersionInfoSizeA
#define GetFileVersionInfo GetFileVersionInfoA
#define VerQueryValue VerQueryValueA

/* ---- layout checks: the Windows layouts, the same at both widths, as no
 * structure here holds a pointer ---- */
#if defined(__cplusplus) && __cplusplus >= 201103L
#define QUVDB_HOST_ASSERT(c, m) static_assert(c, m)
#else
#define QUVDB_HOST_ASSERT(c, m) _Static_assert(c, m)
#endif
QUVDB_HOST_ASSERT(sizeof(BYTE) == 1 && sizeof(WORD) == 2 && sizeof(WCHAR) == 2, "8- and 16-bit Win32 types");
QUVDB_HOST_ASSERT(sizeof(DWORD) == 4 && sizeof(LONG) == 4 && sizeof(ULONG) == 4, "DWORD, LONG and ULONG are 32 bits");
QUVDB_HOST_ASSERT(sizeof(BOOL) == 4 && sizeof(INT) == 4 && sizeof(UINT) == 4 && sizeof(HFILE) == 4,
                  "BOOL, INT, UINT and HFILE are 32 bits");
QUVDB_HOST_ASSERT(sizeof(LONGLONG) == 8 && sizeof(ULONGLONG) == 8, "LONGLONG is 64 bits");
QUVDB_HOST_ASSERT(sizeof(HANDLE) == sizeof(void *) && sizeof(HGLOBAL) == sizeof(void *) &&
                      sizeof(HMODULE) == sizeof(void *),
                  "handles are pointers");
QUVDB_HOST_ASSERT(sizeof(LONG_PTR) == sizeof(void *) && sizeof(ULONG_PTR) == sizeof(void *) &&
                      sizeof(INT_PTR) == sizeof(void *) && sizeof(UINT_PTR) == sizeof(void *) &&
                      sizeof(SIZE_T) == sizeof(void *) && sizeof(DWORD_PTR) == sizeof(void *),
                  "the _PTR types and SIZE_T are pointer-sized");
QUVDB_HOST_ASSERT((LONG_PTR)-1 < 0 && (INT_PTR)-1 < 0 && (ULONG_PTR)-1 > 0 && (SIZE_T)-1 > 0,
                  "signedness of the _PTR types");
QUVDB_HOST_ASSERT(sizeof(FILETIME) == 8 && offsetof(FILETIME, dwHighDateTime) == 4, "FILETIME is 8 bytes");
/* Alignment of 8 would push ftCreationTime from offset 4 to 8 and shift all that follows. */
QUVDB_HOST_ASSERT(__alignof__(FILETIME) == 4, "FILETIME is aligned as its DWORDs");
QUVDB_HOST_ASSERT(sizeof(WIN32_FIND_DATAA) == 320, "WIN32_FIND_DATAA is 320 bytes");
QUVDB_HOST_ASSERT(offsetof(WIN32_FIND_DATAA, ftCreationTime) == 4, "ftCreationTime at 4");
QUVDB_HOST_ASSERT(offsetof(WIN32_FIND_DATAA, ftLastWriteTime) == 20, "ftLastWriteTime at 20");
QUVDB_HOST_ASSERT(offsetof(WIN32_FIND_DATAA, nFileSizeHigh) == 28, "nFileSizeHigh at 28");
QUVDB_HOST_ASSERT(offsetof(WIN32_FIND_DATAA, cFileName) == 44, "cFileName at 44");
QUVDB_HOST_ASSERT(offsetof(WIN32_FIND_DATAA, cAlternateFileName) == 304, "cAlternateFileName at 304");
QUVDB_HOST_ASSERT(sizeof(OSVERSIONINFOA) == 148 && offsetof(OSVERSIONINFOA, szCSDVersion) == 20,
                  "OSVERSIONINFOA is 148 bytes");
QUVDB_HOST_ASSERT(sizeof(OSVERSIONINFOEXA) == 156 && offsetof(OSVERSIONINFOEXA, wServicePackMajor) == 148 &&
                      offsetof(OSVERSIONINFOEXA, wProductType) == 154,
                  "OSVERSIONINFOEXA is 156 bytes");
QUVDB_HOST_ASSERT(sizeof(VS_FIXEDFILEINFO) == 52 && offsetof(VS_FIXEDFILEINFO, dwFileVersionMS) == 8 &&
                      offsetof(VS_FIXEDFILEINFO, dwFileDateLS) == 48,
                  "VS_FIXEDFILEINFO is 52 bytes");
QUVDB_HOST_ASSERT(sizeof(OFSTRUCT) == 136 && offsetof(OFSTRUCT, szPathName) == 8, "OFSTRUCT is 136 bytes");
#undef QUVDB_HOST_ASSERT

#ifdef __cplusplus
}
#endif

#endif
