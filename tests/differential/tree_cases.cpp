// Tree cases: seeded sets of copies of one module in the system directory
// and at several depths of the driver tree (versions that tie, copies
// without a version, names in other cases, a folder of the module's name),
// written in a seeded order, then looked up with GetPrinterDB: which copy
// is chosen shows the order of the file search and the newer-than rules.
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
        LookUp("0");
        LookUp("1.1.0.0");
        LookUp("1.2.0.0");
        TearDownTree();
        fflush(stdout);
    }
}
