// The version block as the library and the quvdb tool read it: one rule for
// both, free of any platform call, so the tool (which otherwise uses the
// public header only) compiles this file too.
#ifndef QUVDB_VERSION_BLOCK_H
#define QUVDB_VERSION_BLOCK_H

#include <windows.h>

// The most that VerQueryValueA may touch past a block's start: its ANSI
// query trusts the block's own 16-bit lengths, which a damaged module sets
// as it likes (twice the longest and the 4-byte mark), and reads a few bytes
// past a block shorter than its header.
#define VERSION_QUERY_REACH (2 * 0xFFFFu + 4)

// The bytes to allocate, zeroed, for a block of size bytes (what
// GetFileVersionInfoSizeA reported): at least the query's reach, so that
// what a damaged block makes the query read is the reader's own.
DWORD VersionBlockRoom(DWORD size);

// Copies the file version out of the root query's answer fixed when its two
// words lie inside the size bytes of block (a damaged block can make the
// query point anywhere, at any alignment); FALSE, *ms and *ls untouched,
// when they do not. The length the query gives is not looked at.
BOOL TakeFileVersion(LPCVOID block, DWORD size, LPCVOID fixed, DWORD *ms, DWORD *ls);

#endif
