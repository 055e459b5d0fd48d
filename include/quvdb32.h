/* QUVDB32.dll: the printer-model database.
 *
 * Lists the printer models of "quvdb.ini" in the Windows directory and finds
 * the newest installed copies of each model's modules. All five exports are
 * stdcall with undecorated names; they report their outcome through the
 * calling thread's last-error code (GetLastError), and may be called from
 * any number of threads at once. Usable from C and C++. */
#ifndef QUVDB32_H
#define QUVDB32_H

/* The DLL is 32-bit x86 only: a 64-bit process cannot load it, and the
 * records below have a 32-bit layout. */
#if defined(__SIZEOF_POINTER__)
#if __SIZEOF_POINTER__ != 4
#define QUVDB32_NOT_32_BIT
#endif
#elif defined(_WIN64) || defined(_M_X64) || defined(_M_ARM64) || defined(_M_IA64)
#define QUVDB32_NOT_32_BIT
#endif
#ifdef QUVDB32_NOT_32_BIT
#error "QUVDB32.dll is a 32-bit library: build the caller for 32-bit x86"
#else

/* The library's version: QUVDB32_VERSION_MAJOR/MINOR/PATCH/BUILD,
 * QUVDB32_VERSION_TEXT and the packed QUVDB32_VERSION. */
#include "quvdb32_version.h"

#include <stddef.h>
#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef QUVDB32_BUILDING
#define QUVDB32_API
#else
#define QUVDB32_API DECLSPEC_IMPORT
#endif

/* One model, as stored in the database. 556 bytes, no padding. */
typedef struct PRINTERDB_RECORD {
    DWORD Version;       /* packed version: four 8-bit groups, first highest */
    CHAR  ModelName[32]; /* section name, at most 31 characters */
    CHAR  LoadDLL[260];  /* main module: file name, or full path after a lookup */
    CHAR  ResDLL[260];   /* resource module: likewise */
} PRINTERDB_RECORD;

/* A caller's tagged record for GetPrinterModelName.
 * Tag 0: Data points to a record whose third 32-bit slot (offset 8) holds a
 *        pointer to a pointer to the model text.
 * Tag 1: Data points to a record whose fifth 32-bit slot (offset 16) holds a
 *        pointer to the model text.
 * Only the Tag byte is read; the three bytes after it are not looked at. */
typedef struct MODEL_SOURCE {
    BYTE  Tag;
    BYTE  Reserved[3];
    void *Data;
} MODEL_SOURCE;

/* Compile-time checks of the layouts. Before C11 and C++11: a typedef of an
 * array whose size is -1 when the condition fails, named after its line
 * (the name is pasted in two steps, so that __LINE__ is expanded first). */
#if defined(__cplusplus) && __cplusplus >= 201103L
#define QUVDB32_ASSERT(c, m) static_assert(c, m)
#elif !defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define QUVDB32_ASSERT(c, m) _Static_assert(c, m)
#else
#define QUVDB32_PASTE2(a, b) a##b
#define QUVDB32_PASTE(a, b) QUVDB32_PASTE2(a, b)
#define QUVDB32_ASSERT(c, m) typedef char QUVDB32_PASTE(quvdb32_assert_, __LINE__)[(c) ? 1 : -1]
#endif
QUVDB32_ASSERT(sizeof(PRINTERDB_RECORD) == 556, "PRINTERDB_RECORD is 556 bytes");
QUVDB32_ASSERT(offsetof(PRINTERDB_RECORD, ModelName) == 4, "ModelName at 4");
QUVDB32_ASSERT(offsetof(PRINTERDB_RECORD, LoadDLL) == 36, "LoadDLL at 36");
QUVDB32_ASSERT(offsetof(PRINTERDB_RECORD, ResDLL) == 296, "ResDLL at 296");
QUVDB32_ASSERT(sizeof(MODEL_SOURCE) == 8, "MODEL_SOURCE is 8 bytes");
QUVDB32_ASSERT(offsetof(MODEL_SOURCE, Data) == 4, "Data at 4");

/* Paths of the newest copies of the model's main and resource modules.
 * Each size points to the buffer's size in bytes; a null buffer or a size
 * of 0 asks for the size needed, which is written back. */
QUVDB32_API BOOL WINAPI GetResDLLName(LPCSTR model, LPSTR loadPath, LONG *loadSize,
                                      LPSTR resPath, LONG *resSize);

/* Fills *record from the model's section, with full module paths. */
QUVDB32_API BOOL WINAPI GetPrinterDB(LPCSTR model, PRINTERDB_RECORD *record);

/* Model names joined by ','; returns the number of models, 0 on failure.
 * *size: the buffer's size in, the joined text's size (with its NUL) out. */
QUVDB32_API DWORD WINAPI EnumPrinterModel(LPSTR list, LONG *size);

/* Copies every model's record; *count: capacity in, number of models out. */
QUVDB32_API BOOL WINAPI EnumPrinterDB(PRINTERDB_RECORD *records, LONG *count);

/* Copies the model text of *source into name as strncpy does with size as
 * the count, and stores its length (without NUL) at *length. With a null
 * name: stores the length plus 1, fails with ERROR_NOT_ENOUGH_MEMORY. */
QUVDB32_API BOOL WINAPI GetPrinterModelName(const MODEL_SOURCE *source, LPSTR name,
                                            UINT size, LONG *length);

/* The exports' types, for callers that load the library with LoadLibraryA
 * and find the exports with GetProcAddress (by name or by ordinal). */
typedef BOOL (WINAPI *PFN_GETRESDLLNAME)(LPCSTR model, LPSTR loadPath, LONG *loadSize,
                                         LPSTR resPath, LONG *resSize);
typedef BOOL (WINAPI *PFN_GETPRINTERDB)(LPCSTR model, PRINTERDB_RECORD *record);
typedef DWORD (WINAPI *PFN_ENUMPRINTERMODEL)(LPSTR list, LONG *size);
typedef BOOL (WINAPI *PFN_ENUMPRINTERDB)(PRINTERDB_RECORD *records, LONG *count);
typedef BOOL (WINAPI *PFN_GETPRINTERMODELNAME)(const MODEL_SOURCE *source, LPSTR name,
                                               UINT size, LONG *length);

#ifdef __cplusplus
}
#endif

#endif /* 32-bit */
#endif
