/* QUVDB32.dll: the printer-model database.
 *
 * Lists the printer models of "quvdb.ini" in the Windows directory and finds
 * the newest installed copies of each model's modules. All five exports are
 * stdcall with undecorated names; they report their outcome through the
 * calling thread's last-error code (GetLastError). Usable from C and C++. */
#ifndef QUVDB32_H
#define QUVDB32_H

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

#if defined(__cplusplus) && __cplusplus >= 201103L
#define QUVDB32_ASSERT(c, m) static_assert(c, m)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define QUVDB32_ASSERT(c, m) _Static_assert(c, m)
#else
#define QUVDB32_ASSERT(c, m) typedef char quvdb32_assert_##__LINE__[(c) ? 1 : -1]
#endif
#ifndef _WIN64
QUVDB32_ASSERT(sizeof(PRINTERDB_RECORD) == 556, "PRINTERDB_RECORD is 556 bytes");
QUVDB32_ASSERT(offsetof(PRINTERDB_RECORD, ModelName) == 4, "ModelName at 4");
QUVDB32_ASSERT(offsetof(PRINTERDB_RECORD, LoadDLL) == 36, "LoadDLL at 36");
QUVDB32_ASSERT(offsetof(PRINTERDB_RECORD, ResDLL) == 296, "ResDLL at 296");
QUVDB32_ASSERT(sizeof(MODEL_SOURCE) == 8, "MODEL_SOURCE is 8 bytes");
QUVDB32_ASSERT(offsetof(MODEL_SOURCE, Data) == 4, "Data at 4");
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

#ifdef __cplusplus
}
#endif

#endif
