// Tree cases: seeded sets of copies of one module in the system directory
// and at several depths of the driver tree (versions that tie, copies
// without a version, names in other cases, a folder of the module's name),
// written in a seeded order, now and then with symbolic links among them (to
// a folder above, to another folder, to a copy, to nothing), then looked up
// with GetPrinterDB: which copy is chosen shows the order of the file search
// and the newer-than rules. The folders holding links are listed too, so the
// attributes and times of the links are compared as well.
#include "differential.h"
#include "support.h"

#include <cstring>

namespace {

const char *const kFolders[] = {"a", "B", "sub", "x y", "Deep", "a\\b", "B\\c\\d", "sub\\QDSUB", "z"};
const char *const kNames[] = {"qdtree.dll", "QDTREE.DLL", "QdTree.dll"};

struct COPY {
    std::string path;
    int version; // -1: no version resource; -2: a folder of that name
};

// A folder outside the driver tree, for links to point into.
const char kOutside[] = "C:\\qdout";

struct LINK {
    std::string path, target;
};

bool SameTime(const FILETIME &a, const FILETIME &b)
{
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// Links of a few kinds, drawn after the copies (so the copies of a seed are
// the same with or without them). Each has a name of its own.
std::vector<LINK> DrawLinks(Random &random, const std::vector<COPY> &copies, bool *outsideCopy)
{
    std::vector<LINK> links;
    const uint32_t folderCount = sizeof(kFolders) / sizeof(kFolders[0]);
    bool systemCopy = false;
    for (const COPY &copy : copies)
        systemCopy = systemCopy || copy.path.rfind(InSystem(""), 0) == 0;
    for (uint32_t n = 1 + random.Below(3); n > 0; --n) {
        const std::string folder = InTree(kFolders[random.Below(folderCount)]);
        const std::string number = std::to_string(n);
        const char *name = kNames[random.Below(3)];
        switch (random.Below(7)) {
        case 0: // a loop through the folder above
            links.push_back({folder + "\\up" + number, folder.substr(0, folder.rfind('\\'))});
            break;
        case 1: // a loop through the driver directory
            links.push_back({folder + "\\top" + number, DriverDirectory()});
            break;
        case 2: // a folder outside the tree, holding a copy
            links.push_back({folder + "\\out" + number, kOutside});
            *outsideCopy = true;
            break;
        case 3: // another folder of the tree, or this one
            links.push_back({folder + "\\to" + number, InTree(kFolders[random.Below(folderCount)])});
            break;
        case 4: { // a copy, outside the tree or in it, from a folder of its own
            std::vector<std::string> files;
            for (const COPY &copy : copies)
                if (copy.version != -2)
                    files.push_back(copy.path);
            std::string target = std::string(kOutside) + "\\qdtree.dll";
            if (!files.empty() && random.OneIn(2))
                target = files[random.Below(static_cast<uint32_t>(files.size()))];
            else
                *outsideCopy = true;
            links.push_back({InTree("fl" + number + "\\" + name), target});
            break;
        }
        case 5: // nothing
            links.push_back({InTree("dl" + number + "\\" + name), std::string(kOutside) + "\\gone"});
            break;
        case 6: // the system directory's copy, when it has none of its own
            if (!systemCopy) {
                links.push_back({InSystem(name), std::string(kOutside) + "\\qdtree.dll"});
                *outsideCopy = true;
                systemCopy = true;
            }
            break;
        }
    }
    return links;
}

// The entries of folder but "." and "..", in the listing's order; a link's
// times are shown as its target's or its own.
void ListFolder(const std::string &folder, const std::vector<LINK> &links)
{
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &entry);
    Say("list %s%s", EscapeText(folder.c_str()).c_str(), search == INVALID_HANDLE_VALUE ? ": none" : "");
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        if (strcmp(entry.cFileName, ".") == 0 || strcmp(entry.cFileName, "..") == 0)
            continue;
        std::string times;
        for (const LINK &link : links) {
            if (lstrcmpiA(link.path.c_str(), (folder + "\\" + entry.cFileName).c_str()) != 0)
                continue;
            WIN32_FIND_DATAA target;
            HANDLE found = FindFirstFileA(link.target.c_str(), &target);
            if (found == INVALID_HANDLE_VALUE) {
                times = " target=none";
                break;
            }
            FindClose(found);
            times = std::string(" created=") + (SameTime(entry.ftCreationTime, target.ftCreationTime) ? "target" : "own") +
                    " written=" + (SameTime(entry.ftLastWriteTime, target.ftLastWriteTime) ? "target" : "own");
        }
        Say("  %s attr=%#lx size=%lu%s", EscapeText(entry.cFileName).c_str(),
            static_cast<unsigned long>(entry.dwFileAttributes), static_cast<unsigned long>(entry.nFileSizeLow),
            times.c_str());
    } while (FindNextFileA(search, &entry));
    FindClose(search);
}

void LookUp(const char *required)
{
    WriteDatabase(std::string("[M]\r\nLoadDLL=qdtree.dll\r\nResDLL=qdtree.dll\r\nVersion=") + required + "\r\n");
    PRINTERDB_RECORD record;
    memset(&record, 0xCC, sizeof(record));
    SetLastError(0xDEADBEEF);
    BOOL found = GetPrinterDB("M", &record);
    Say("GetPrinterDB required=%s: ret=%d err=%lu load=%s res=%s", required, found,
        static_cast<unsigned long>(GetLastError()), EscapeField(record.LoadDLL, sizeof(record.LoadDLL)).c_str(),
        EscapeField(record.ResDLL, sizeof(record.ResDLL)).c_str());
}

} // namespace

void RunTreeCases(uint32_t first, uint32_t count)
{
    for (uint32_t seed = first; seed - first < count; ++seed) {
        Random random(seed ^ 0x5EED7EE5u);
        BeginCase("tree", "seed=" + std::to_string(seed));
        SetUpTree();
        std::vector<COPY> copies;
        if (random.OneIn(2))
            copies.push_back({InSystem(kNames[random.Below(3)]), static_cast<int>(random.Below(4)) - 1});
        std::vector<std::string> usedFolders;
        for (uint32_t n = 1 + random.Below(6); n > 0; --n) {
            std::string folder = kFolders[random.Below(sizeof(kFolders) / sizeof(kFolders[0]))];
            bool taken = false;
            for (const std::string &f : usedFolders)
                taken = taken || f == folder;
            if (taken)
                continue; // one copy a folder: Wine's file names ignore case
            usedFolders.push_back(folder);
            int version = static_cast<int>(random.Below(4)) - 1;
            if (random.OneIn(8))
                version = -2;
            copies.push_back({InTree(folder + "\\" + kNames[random.Below(3)]), version});
        }
        // Written in a seeded order: the creation times follow it.
        for (size_t i = copies.size(); i > 1; --i)
            std::swap(copies[i - 1], copies[random.Below(static_cast<uint32_t>(i))]);
        for (const COPY &copy : copies) {
            if (copy.version == -2)
                MakeFolder(copy.path);
            else if (copy.version == -1)
                WriteModule(copy.path, Unversioned());
            else
                WriteModule(copy.path, Versioned(1, static_cast<uint16_t>(copy.version), 0, 0));
            Say("copy %s v=%d", EscapeText(copy.path.c_str()).c_str(), copy.version);
        }
        std::vector<LINK> links;
        if (random.OneIn(3)) {
            bool outsideCopy = false;
            links = DrawLinks(random, copies, &outsideCopy);
            if (outsideCopy) {
                int version = static_cast<int>(random.Below(4)) - 1;
                std::string path = std::string(kOutside) + "\\qdtree.dll";
                WriteModule(path, version < 0 ? Unversioned() : Versioned(1, static_cast<uint16_t>(version), 0, 0));
                Say("outside copy %s v=%d", EscapeText(path.c_str()).c_str(), version);
            }
            std::vector<std::string> folders;
            for (const LINK &link : links) {
                bool made = MakeLink(link.path, link.target);
                Say("link %s -> %s: %s", EscapeText(link.path.c_str()).c_str(), EscapeText(link.target.c_str()).c_str(),
                    made ? "made" : "not made");
                std::string folder = link.path.substr(0, link.path.rfind('\\'));
                bool known = false;
                for (const std::string &f : folders)
                    known = known || lstrcmpiA(f.c_str(), folder.c_str()) == 0;
                if (!known)
                    folders.push_back(folder);
            }
            for (const std::string &folder : folders)
                ListFolder(folder, links);
        }
        LookUp("0");
        LookUp("1.1.0.0");
        LookUp("1.2.0.0");
        TearDownTree();
        fflush(stdout);
    }
}
