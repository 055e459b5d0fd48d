// The platform's own functions, for what the five exports do not tell: where
// the database and the search folders are, what a section really holds, and
// the version of a chosen copy.
#include <cstddef>
#include <cstring>

#include "quvdb.h"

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

DATABASE_STATE ReadDatabaseState(DWORD* error) {
    std::string path = DatabasePath();
    *error = 0;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(path.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return *error == ERROR_FILE_NOT_FOUND || *error == ERROR_PATH_NOT_FOUND ? DATABASE_MISSING
                                                                                : DATABASE_UNREADABLE;
    }
    FindClose(search);
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return DATABASE_FOLDER;
    OFSTRUCT file;
    ZeroMemory(&file, sizeof file);
    if (OpenFile(path.c_str(), &file, OF_EXIST) == HFILE_ERROR) {
        *error = file.nErrCode != 0 ? file.nErrCode : GetLastError();
        return DATABASE_UNREADABLE;
    }
    return DATABASE_READABLE;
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

size_t ReadValueLength(const std::string& section, const char* key) {
    // A value that does not fit comes back cut at size-1: ask again, larger.
    for (DWORD size = 1024;; size *= 4) {
        std::vector<char> value(size);
        DWORD length = GetPrivateProfileStringA(section.c_str(), key, "", value.data(), size,
                                                DatabasePath().c_str());
        if (length + 1 < size || size >= (1u << 30)) return length;
    }
}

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
