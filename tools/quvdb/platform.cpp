// The platform's own functions, for what the five exports do not tell: where
// the database and the search folders are, what a section really holds, and
// the version of a chosen copy.
#include <cstddef>
#include <cstring>

#include "quvdb.h"
#include "version_block.h"
#include "version_layout.h"

std::string WindowsFolder() {
    char path[MAX_PATH];
    UINT length = GetWindowsDirectoryA(path, sizeof path);
    return length > 0 && length < sizeof path ? std::string(path, length) : std::string();
}

std::string SystemFolder() {
    char path[MAX_PATH];
    UINT length = GetSystemDirectoryA(path, sizeof path);
    return length > 0 && length < sizeof path ? std::string(path, length) : std::string();
}

std::string DriverFolder() {
    char path[MAX_PATH];
    DWORD needed = 0;
    if (!GetPrinterDriverDirectoryA(NULL, NULL, 1, (LPBYTE)path, sizeof path, &needed))
        return std::string();
    path[sizeof path - 1] = '\0';
    return path;
}

bool IsNtFamily() {
    OSVERSIONINFOA info;
    ZeroMemory(&info, sizeof info);
    info.dwOSVersionInfoSize = sizeof info;
    // As the library does: a platform that cannot tell is treated as NT.
    return !GetVersionExA(&info) || info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

std::string DatabasePath() {
    return WindowsFolder() + "\\quvdb.ini";
}

bool DatabaseExists() {
    OFSTRUCT file;
    return OpenFile(DatabasePath().c_str(), &file, OF_EXIST) != HFILE_ERROR;
}

std::vector<std::string> ReadSectionNames() {
    std::string path = DatabasePath();
    std::vector<std::string> names;
    // A list that does not fit comes back cut at size-2: ask again, larger.
    for (DWORD size = 4096; size <= 64u << 20; size *= 4) {
        std::vector<char> list(size);
        DWORD length = GetPrivateProfileStringA(NULL, NULL, "", list.data(), size, path.c_str());
        if (length + 2 >= size) continue;
        for (DWORD at = 0; at < length;) {
            std::string name(list.data() + at);
            names.push_back(name);
            at += (DWORD)name.size() + 1;
        }
        break;
    }
    return names;
}

std::string ReadValue(const std::string& section, const char* key) {
    char value[MAX_PATH];
    value[0] = '\0';
    GetPrivateProfileStringA(section.c_str(), key, "", value, sizeof value, DatabasePath().c_str());
    value[sizeof value - 1] = '\0';
    return value;
}

// As the library reads it: a copy whose resource layout leads outside its
// image has none (the platform's functions would fault on it); a size means
// a version resource; the block is sized and zeroed by the library's rule,
// and a block that cannot be read or queried, or whose answer lies outside
// it, is unreadable.
VERSION_STATE ReadVersionState(const std::string& path, DWORD* ms, DWORD* ls) {
    if (!IsVersionLayoutSound(path.c_str())) return VERSION_NONE;
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    if (size == 0) return VERSION_NONE;
    std::vector<unsigned char> block(VersionBlockRoom(size));
    if (!GetFileVersionInfoA(path.c_str(), 0, size, block.data())) return VERSION_UNREADABLE;
    VS_FIXEDFILEINFO* fixed = NULL;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), "\\", (LPVOID*)&fixed, &length)) return VERSION_UNREADABLE;
    return CopyFileVersion(block.data(), size, fixed, ms, ls) ? VERSION_READ : VERSION_UNREADABLE;
}

bool ReadFileVersion(const std::string& path, DWORD* ms, DWORD* ls) {
    return ReadVersionState(path, ms, ls) == VERSION_READ;
}

bool CopyFileVersion(const void* block, size_t size, const void* fixed, DWORD* ms, DWORD* ls) {
    return size <= 0xFFFFFFFFu && TakeFileVersion(block, (DWORD)size, fixed, ms, ls);
}
