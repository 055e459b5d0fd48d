// The version of a module file, read through the platform's version
// functions as a search of the library reads it: what the exports do not
// tell of a copy that a lookup chose or passed over.
#include <cstddef>
#include <cstring>

#include "quvdb.h"

// The most that a query may touch past a block's start: Wine's ANSI query
// trusts the block's own 16-bit lengths, which a damaged module sets as it
// likes (twice the longest and the 4-byte mark), and reads a few bytes past
// a block shorter than its header.
const size_t kQueryReach = 2 * 0xFFFF + 4;

// As the library reads it: a size means a version resource, and the block,
// zeroed first, is queried whatever GetFileVersionInfoA answered. The
// buffer holds zeros past the size, so that what a damaged block makes the
// query touch is ours; only the size's bytes count as the block.
VERSION_STATE ReadVersionState(const std::string& path, DWORD* ms, DWORD* ls) {
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    if (size == 0) return VERSION_NONE;
    std::vector<unsigned char> block(size < kQueryReach ? kQueryReach : size);
    GetFileVersionInfoA(path.c_str(), 0, size, block.data());
    VS_FIXEDFILEINFO* fixed = NULL;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), "\\", (LPVOID*)&fixed, &length)) return VERSION_UNREADABLE;
    return CopyFileVersion(block.data(), size, fixed, ms, ls) ? VERSION_READ : VERSION_UNREADABLE;
}

bool ReadFileVersion(const std::string& path, DWORD* ms, DWORD* ls) {
    return ReadVersionState(path, ms, ls) == VERSION_READ;
}

// A damaged block can make the query point anywhere, at any alignment: the
// two words are copied out, and only from inside the block. As the library
// compares copies, the length the query gives is not looked at.
bool CopyFileVersion(const void* block, size_t size, const void* fixed, DWORD* ms, DWORD* ls) {
    size_t needed = offsetof(VS_FIXEDFILEINFO, dwFileVersionLS) + sizeof(DWORD);
    UINT_PTR start = (UINT_PTR)block, at = (UINT_PTR)fixed;
    if (fixed == NULL || at < start || size < needed || at - start > size - needed) return false;
    const unsigned char* words = (const unsigned char*)fixed;
    std::memcpy(ms, words + offsetof(VS_FIXEDFILEINFO, dwFileVersionMS), sizeof *ms);
    std::memcpy(ls, words + offsetof(VS_FIXEDFILEINFO, dwFileVersionLS), sizeof *ls);
    return true;
}
