/* QUVDB32.dll: the printer-model database.
 *
 * Lists the printer models of "quvdb.ini" in the Windows directory and finds
 * the newest installed copies of each model's modules. The DLL comes in two
 * widths, for 32-bit and for 64-bit processes, with the same exports. All
 * five are WINAPI (stdcall on 32-bit x86) with undecorated names; they
 * report their outcome through the calling thread's last-error code
 * (GetLastError), and may be called from any number of threads at once.
 * Usable from C and C++. */
#ifndef QUVDB32_H
#define QUVDB32_H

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
    CHAR  ModelName[32]; /* section name: at most 31 bytes, NUL */
    CHAR  LoadDLL[260];  /* main module: file name, or full path after a lookup */
    CHAR  ResDLL[260];   /* resource module: likewise */
} PRINTERDB_RECORD;

/* A caller's tagged record for GetPrinterModelName. The record that Data
 * points to is read as an array of pointer-sized slots:
 * Tag 0: its third slot holds a pointer to a pointer to the model text.
 * Tag 1: its fifth slot holds a pointer to the model text.
 * Only the Tag byte is read; the bytes between it and Data are not looked at.
 *              32-bit DLL          x64 DLL
 * MODEL_SOURCE 8 bytes, Data at 4  16 bytes, Data at 8
 * tag 0 slot   offset 8            offset 16
 * tag 1 slot   offset 16           offset 32 */
typedef struct MODEL_SOURCE {
    BYTE  Tag;
    BYTE  Reserved[sizeof(void *) - 1];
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
#if defined(_WIN64) || (defined(__SIZEOF_POINTER__) && __SIZEOF_POINTER__ == 8)
QUVDB32_ASSERT(sizeof(void *) == 8, "a 64-bit caller has 8-byte pointers");
QUVDB32_ASSERT(sizeof(MODEL_SOURCE) == 16, "MODEL_SOURCE is 16 bytes in a 64-bit caller");
QUVDB32_ASSERT(offsetof(MODEL_SOURCE, Data) == 8, "Data at 8 in a 64-bit caller");
#else
QUVDB32_ASSERT(sizeof(void *) == 4, "a 32-bit caller has 4-byte pointers");
QUVDB32_ASSERT(sizeof(MODEL_SOURCE) == 8, "MODEL_SOURCE is 8 bytes in a 32-bit caller");
QUVDB32_ASSERT(offsetof(MODEL_SOURCE, Data) == 4, "Data at 4 in a 32-bit caller");
#endif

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

#endif
