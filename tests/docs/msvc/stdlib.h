/* The part of msvcrt.dll's <stdlib.h> that the documents' examples use (see
 * stdio.h beside this file). */
#ifndef QUVDB_DOCS_STDLIB_H
#define QUVDB_DOCS_STDLIB_H
#include <stddef.h>
__declspec(dllimport) void *__cdecl malloc(size_t size);
__declspec(dllimport) void *__cdecl calloc(size_t count, size_t size);
__declspec(dllimport) void *__cdecl realloc(void *block, size_t size);
__declspec(dllimport) void __cdecl free(void *block);
__declspec(dllimport) void __cdecl exit(int status);
#endif
