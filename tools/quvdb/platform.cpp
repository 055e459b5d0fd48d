// The version of a module file, read through the platform's version
// functions as a search of the library reads it: what the exports do not
// tell of a copy that a lookup chose or passed over.
#include <cstddef>
#include <cstring>

#include "quvdb.h"
#include "system_dlls.h"
#include "version_block.h"
#include "version_layout.h"

// As the library reads it: a copy whose resource layout leads outside its
// image has none (the platform's functions would fault on it); a size means
// a version resource; the block is sized and zeroed by the library's rule,
// and a block that cannot be read or queried, or whose answer lies outside
// it, is unreadable.
VERSION_STATE ReadVersionState(const std::string& path, DWORD* ms, DWORD* ls) {
    if (!IsVersionLayoutSound(path.c_str())) return VERSION_NONE;
    DWORD handle = 0;
    BindPlatformDlls();
    DWORD size = BoundGetFileVersionInfoSizeA(path.c_str(), &handle);
    if (size == 0) return VERSION_NONE;
    std::vector<unsigned char> block(VersionBlockRoom(size));
    if (!BoundGetFileVersionInfoA(path.c_str(), 0, size, block.data())) return VERSION_UNREADABLE;
    VS_FIXEDFILEINFO* fixed = NULL;
    UINT length = 0;
    if (!BoundVerQueryValueA(block.data(), "\\", (LPVOID*)&fixed, &length)) return VERSION_UNREADABLE;
    return CopyFileVersion(block.data(), size, fixed, ms, ls) ? VERSION_READ : VERSION_UNREADABLE;
}

bool ReadFileVersion(const std::string& path, DWORD* ms, DWORD* ls) {
    return ReadVersionState(path, ms, ls) == VERSION_READ;
}

bool CopyFileVersion(const void* block, size_t size, const void* fixed, DWORD* ms, DWORD* ls) {
    return size <= 0xFFFFFFFFu && TakeFileVersion(block, (DWORD)size, fixed, ms, ls);
}
