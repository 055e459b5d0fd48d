// What the library frame offers the rest of the library: the trace sink and
// the byte helpers that stand in for the C runtime (the DLL links none).
#ifndef QUVDB_FRAME_H
#define QUVDB_FRAME_H

#include <windows.h>

// Takes one text (or null) and outputs nothing: no file, console or debugger
// output, no state change, the last-error code untouched. It never reads its
// argument, so callers may pass buffers that hold no text.
void Trace(LPCSTR text);

// Sets count bytes at block to zero.
void ZeroBytes(void *block, DWORD count);

// Copies count bytes; the two areas must not overlap.
void CopyBytes(void *target, const void *source, DWORD count);

// Copies source into a target of targetSize bytes when it fits with its NUL;
// returns FALSE, leaving target untouched, when it does not.
BOOL CopyText(LPSTR target, DWORD targetSize, LPCSTR source);

// Writes directory, a backslash and name into target (targetSize bytes) when
// all of it fits with the NUL; returns FALSE, target untouched, otherwise.
BOOL JoinPath(LPSTR target, DWORD targetSize, LPCSTR directory, LPCSTR name);

#endif
