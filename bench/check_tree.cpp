// The drive of the `quvdb check` scenario: a database of 2,000 models whose
// modules lie in the system directory and in a driver tree of 10,000 files
// in a few hundred folders (the version folder "3", vendor folders below
// it, model folders below those), the rest of the tree files that are not
// modules. Some models have an older copy of the main module elsewhere in
// the tree or a newer one in the system directory, some share one resource
// module, and some fail: main module missing, too old (in the tree or in the
// system directory), resource module missing. Host build only.
#include "bench_paths.h"
#include "check_tree.h"
#include "pe_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

const int kModels = 2000;
const int kTreeFiles = 10000;
const int kVendors = 20;
const int kModelFolders = 15; // below each vendor folder
// The driver directory (bench_paths.h) is that of the width of the tool
// that reads the tree, which is built with this program.
const char *const kShared = "COMMONUI.DLL";

std::string g_root;

bool MakeFolder(const std::string &path)
{
    std::string host = g_root + "/" + path;
    std::replace(host.begin(), host.end(), '\\', '/');
    if (mkdir(host.c_str(), 0755) == 0 || errno == EEXIST)
        return true;
    fprintf(stderr, "bench: cannot make %s\n", host.c_str());
    return false;
}

bool WriteFile(const std::string &path, const void *bytes, size_t count)
{
    std::string host = g_root + "/" + path;
    std::replace(host.begin(), host.end(), '\\', '/');
    FILE *file = fopen(host.c_str(), "wb");
    bool ok = file != NULL && fwrite(bytes, 1, count, file) == count;
    if (file != NULL && fclose(file) != 0)
        ok = false;
    if (!ok)
        fprintf(stderr, "bench: cannot write %s\n", host.c_str());
    return ok;
}

bool WriteModule(const std::string &path, uint16_t major, uint16_t minor, uint16_t build)
{
    MODULE_REQUEST request;
    request.v[0] = major;
    request.v[1] = minor;
    request.v[2] = build;
    request.v[3] = 0;
    std::vector<unsigned char> image = MakeModule(request);
    return WriteFile(path, image.data(), image.size());
}

// The tree's folders: 0 the driver directory, 1 its "3", then the vendor
// folders, then the model folders of each vendor.
std::vector<std::string> TreeFolders()
{
    std::vector<std::string> folders = {kDriverDir, std::string(kDriverDir) + "\\3"};
    char name[32];
    for (int v = 0; v < kVendors; v++) {
        snprintf(name, sizeof(name), "\\VENDOR%02d", v);
        folders.push_back(folders[1] + name);
    }
    for (int v = 0; v < kVendors; v++) {
        for (int m = 0; m < kModelFolders; m++) {
            snprintf(name, sizeof(name), "\\MODEL%02d", m);
            folders.push_back(folders[2 + v] + name);
        }
    }
    return folders;
}

const int kFirstModelFolder = 2 + kVendors;
const int kModelFolderCount = kVendors * kModelFolders;

std::string Numbered(const char *format, int i)
{
    char text[32];
    snprintf(text, sizeof(text), format, i);
    return text;
}

} // namespace

bool WriteCheckTree(const char *root)
{
    g_root = root;
    for (const char *folder : {"windows", "windows\\system32", "windows\\system32\\spool",
                               "windows\\system32\\spool\\drivers", kDriverDir})
        if (!MakeFolder(folder))
            return false;
    std::vector<std::string> folders = TreeFolders();
    for (size_t k = 1; k < folders.size(); k++)
        if (!MakeFolder(folders[k]))
            return false;

    std::string ini;
    int treeFiles = 0, failing = 0;
    for (int i = 0; i < kModels; i++) {
        std::string main = Numbered("DRV%04d.DLL", i);
        std::string res = i % 10 == 9 ? std::string(kShared) : Numbered("RES%04d.DLL", i);
        ini += Numbered("[Model %04d]\n", i) + "LoadDLL=" + main + "\nResDLL=" + res + "\nVersion=1.1.2.0\n";

        bool missingMain = i % 40 == 5, missingRes = i % 40 == 25;
        bool tooOld = i % 40 == 15 || i % 40 == 10;
        failing += missingMain || missingRes || tooOld;
        // Where the module lives: the system directory for a fifth of the
        // models, else a model folder, a vendor folder or the "3" folder.
        bool inTree = i % 10 >= 2;
        int folder = i % 10 == 2 ? 2 + i % kVendors
                     : i % 10 == 4 ? 1
                                   : kFirstModelFolder + (i * 37) % kModelFolderCount;
        std::string place = inTree ? folders[folder] : kSystem;
        if (!missingMain && !WriteModule(place + "\\" + main, 1, tooOld ? 0 : 1, tooOld ? 0 : 2))
            return false;
        if (i % 10 != 9 && !missingRes && !WriteModule(place + "\\" + res, 1, 1, 2))
            return false;
        treeFiles += inTree * (!missingMain + (i % 10 != 9 && !missingRes));
        if (i % 5 == 3) { // an older copy of the main module in another model folder
            int other = kFirstModelFolder + (i * 53 + 11) % kModelFolderCount;
            if (other == folder)
                other = kFirstModelFolder + (other - kFirstModelFolder + 1) % kModelFolderCount;
            if (!WriteModule(folders[other] + "\\" + main, 1, 0, 0))
                return false;
            treeFiles++;
        }
        if (i % 10 == 7 && !WriteModule(std::string(kSystem) + "\\" + main, 1, 1, 3))
            return false; // a newer copy in the system directory
    }
    if (!WriteModule(std::string(kSystem) + "\\" + kShared, 1, 1, 2) ||
        !WriteModule(folders[1] + "\\" + kShared, 1, 1, 4))
        return false;
    treeFiles++;
    if (!WriteFile("windows\\quvdb.ini", ini.data(), ini.size()))
        return false;

    // The rest of the tree: files no model names, spread over every folder.
    const char *const kinds[] = {".GPD", ".PPD", ".INI", ".HLP", ".DAT"};
    const std::string filler = "not a module\n";
    for (int f = 0; treeFiles < kTreeFiles; f++, treeFiles++) {
        std::string name = Numbered("\\F%05d", f) + kinds[f % 5];
        if (!WriteFile(folders[f % folders.size()] + name, filler.data(), filler.size()))
            return false;
    }
    printf("%d %d %d %d\n", kModels, treeFiles, (int)folders.size(), failing);
    return true;
}
