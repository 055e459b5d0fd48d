// The database file as the platform's profile function reads it, for what
// the exports do not tell: whether the file is there and readable, its
// sections as it holds them and a section's raw values.
#include "quvdb.h"

std::string DatabasePath() {
    return WindowsFolder() + "\\" DATABASE_FILE_NAME;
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

size_t ReadValueLength(const std::string& section, const char* key, bool* whole) {
    // A value that does not fit comes back cut at size-1: ask again, larger,
    // up to a bound that no module name or version comes near.
    for (DWORD size = 1024;; size *= 4) {
        std::vector<char> value(size);
        DWORD length = GetPrivateProfileStringA(section.c_str(), key, "", value.data(), size,
                                                DatabasePath().c_str());
        *whole = length + 1 < size;
        if (*whole || size >= kValueLengthBound) return length;
    }
}
