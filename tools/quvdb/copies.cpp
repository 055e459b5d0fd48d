// The copies of a module that a search of the library meets, found the way
// it finds them, and which of them it takes: what the tool needs to say why
// a module that is there was not chosen, or whose version was compared.
#include "quvdb.h"

namespace {

// A path joined as the library joins it: one '\\' between, and nothing that
// would not fit MAX_PATH (such an entry is passed over, not cut).
bool Join(const std::string& folder, const std::string& name, std::string* path) {
    if (folder.size() >= MAX_PATH || name.size() >= MAX_PATH - folder.size() - 1) return false;
    *path = folder + "\\" + name;
    return true;
}

void AddCopy(std::vector<MODULE_COPY>* copies, const std::string& path, const WIN32_FIND_DATAA& entry) {
    MODULE_COPY copy;
    copy.path = path;
    copy.state = ReadVersionState(path, &copy.versionMS, &copy.versionLS);
    copy.created = entry.ftCreationTime;
    copies->push_back(copy);
}

bool IsDotEntry(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// With name empty, no file is a copy: the walk only finds unlisted folders.
void WalkTree(std::vector<MODULE_COPY>* copies, std::vector<UNLISTED_FOLDER>* unlisted,
              const std::string& folder, const std::string& name) {
    std::string pattern;
    if (!Join(folder, "*", &pattern)) return;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(pattern.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        // A folder that is there gives "." at least: any failure but its
        // absence hides what it holds (the host's stand-in reports a folder
        // it may not read as ERROR_FILE_NOT_FOUND, Windows as access denied).
        DWORD error = GetLastError();
        if (unlisted != NULL && error != ERROR_PATH_NOT_FOUND)
            unlisted->push_back(UNLISTED_FOLDER{folder, error});
        return;
    }
    do {
        if (IsDotEntry(entry.cFileName)) continue;
        bool isFolder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // A folder link is not entered; a link to a file is a copy.
        if (isFolder && (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) continue;
        if (!isFolder && (name.empty() || lstrcmpiA(entry.cFileName, name.c_str()) != 0)) continue;
        std::string path;
        if (!Join(folder, entry.cFileName, &path)) continue;
        if (isFolder)
            WalkTree(copies, unlisted, path, name);
        else
            AddCopy(copies, path, entry);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
}

}  // namespace

std::vector<MODULE_COPY> FindModuleCopies(const std::string& name,
                                          std::vector<UNLISTED_FOLDER>* unlisted) {
    std::vector<MODULE_COPY> copies;
    std::string system = SystemFolder(), path;
    if (system.empty() || !NotBareReason(name).empty() || name.empty() || !Join(system, name, &path))
        return copies;
    // The system directory's entry of that name, a folder included.
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(path.c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        AddCopy(&copies, path, entry);
        FindClose(search);
    }
    if (IsNtFamily()) {
        std::string tree = DriverFolder();
        if (!tree.empty()) WalkTree(&copies, unlisted, tree, name);
    }
    return copies;
}

std::vector<UNLISTED_FOLDER> FindUnlistedFolders() {
    std::vector<UNLISTED_FOLDER> unlisted;
    std::vector<MODULE_COPY> none;
    std::string tree = IsNtFamily() ? DriverFolder() : std::string();
    if (!tree.empty()) WalkTree(&none, &unlisted, tree, "");
    return unlisted;
}

COPY_CHOICE ChooseCopy(const std::vector<MODULE_COPY>& copies) {
    COPY_CHOICE choice;
    DWORD versionMS = 0, versionLS = 0, timeHigh = 0, timeLow = 0;
    for (size_t i = 0; i < copies.size(); i++) {
        const MODULE_COPY& copy = copies[i];
        if (copy.state == VERSION_READ && IsNewerCopy(copy.versionMS, copy.versionLS, versionMS, versionLS)) {
            choice.chosen = choice.versioned = i;
            versionMS = copy.versionMS;
            versionLS = copy.versionLS;
        } else if (copy.state == VERSION_NONE &&
                   IsNewerCopy(copy.created.dwHighDateTime, copy.created.dwLowDateTime, timeHigh, timeLow)) {
            choice.chosen = i;
            timeHigh = copy.created.dwHighDateTime;
            timeLow = copy.created.dwLowDateTime;
        }
    }
    return choice;
}

std::string PassedOverReason(const MODULE_COPY& copy) {
    switch (copy.state) {
    case VERSION_READ:
        return "has file version " + FileVersionText(copy.versionMS, copy.versionLS);
    case VERSION_UNREADABLE:
        return "has a version resource that cannot be read";
    default:
        return "has no version resource and no creation time";
    }
}
