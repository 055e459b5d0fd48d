/* The part of msvcrt.dll's <stdio.h> that the documents' examples use, for
 * clang-cl standing in for cl: there is no MSVC SDK on the build machine.
 * FILE has msvcrt's 32-bit layout, so stderr is &_iob[2] as there. */
#ifndef QUVDB_DOCS_STDIO_H
#define QUVDB_DOCS_STDIO_H
#include <stddef.h>
typedef struct FILE {
    char *_ptr;
    int _cnt;
    char *_base;
    int _flag;
    int _file;
    int _charbuf;
    int _bufsiz;
    char *_tmpfname;
} FILE;
__declspec(dllimport) extern FILE _iob[];
#define stdout (&_iob[1])
#define stderr (&_iob[2])
__declspec(dllimport) int __cdecl printf(const char *format, ...);
__declspec(dllimport) int __cdecl fprintf(FILE *file, const char *format, ...);
__declspec(dllimport) int __cdecl puts(const char *text);
#endif
