#include "bench_fixture.h"

#include "bench_support.h"
#include "pe_writer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const int kSubfoldersPerFolder = 4;

// Folder k of a balanced tree: folder 0 is the driver directory, and the
// children of folder k are folders 4k+1 to 4k+4. Each folder holds 16 files.
std::string FolderPath(int k)
{
    // Folder 6, for example, has parent 5 / 4 = 1 and remainder 1, which gives "\SUB0\SUB1" below
    // the driver directory.
    if (k == 0)
        return kDriverDir;
    int parent = (k - 1) / kSubfoldersPerFolder;
    return FolderPath(parent) + "\\SUB" + std::to_string((k - 1) % kSubfoldersPerFolder);
}

int FolderDepth(int k)
{
    int depth = 0;
    while (k > 0) {
        k = (k - 1) / kSubfoldersPerFolder;
        depth++;
    }
    return depth;
}

std::string FilePath(int folder, int file)
{
    char name[32];
    snprintf(name, sizeof(name), "\\FILE%02d.DLL", file);
    return FolderPath(folder) + name;
}

std::string ModelName(int i)
{
    // "Model 00001" is as long as "Bench Model": 11 characters, 12 with the terminator, which fits
    // the 16 bytes a model that the enumeration scenario allots.
    char name[32];
    snprintf(name, sizeof(name), "Model %05d", i);
    return name;
}

int g_databaseSerial = 0;

// A writable array, because the record slots that point to it are plain void pointers.
char g_modelText[] = "Bench Model";

} // namespace

void WriteText(const std::string &path, const std::string &text)
{
    if (!WriteBytes(path, text.data(), text.size())) {
        fprintf(stderr, "bench: cannot write %s\n", Native(path).c_str());
        exit(1);
    }
}

void WriteModule(const std::string &path, uint16_t major, uint16_t minor)
{
    MODULE_REQUEST request;
    request.v[0] = major;
    request.v[1] = minor;
    request.v[2] = 0;
    request.v[3] = 0;
    std::vector<unsigned char> image = MakeModule(request);
    if (!WriteBytes(path, image.data(), image.size())) {
        fprintf(stderr, "bench: cannot write %s\n", Native(path).c_str());
        exit(1);
    }
}

void GrowTree(TREE *tree, int files)
{
    // The old copies go first, since the deepest and middle folders move as the tree grows.
    for (const std::string &path : tree->placed)
        RemoveFile(path);
    tree->placed.clear();
    int folders = (files + kFilesPerFolder - 1) / kFilesPerFolder;
    std::string filler = "not a module";
    // A parent's number is below its children's, so counting up makes each parent first;
    // MakeFolder creates a single level.
    for (int k = tree->folders; k < folders; k++) {
        if (!MakeFolder(FolderPath(k))) {
            fprintf(stderr, "bench: cannot make %s\n", Native(FolderPath(k)).c_str());
            exit(1);
        }
        for (int f = 0; f < kFilesPerFolder; f++)
            WriteText(FilePath(k, f), filler);
    }
    tree->folders = folders;
    int last = folders - 1;
    int middle = last;
    // Climbs from the deepest folder to half its depth, rounded up. With 1,000 files there are 63
    // folders: last is 62 at depth 3, and one step up gives folder 15 at depth 2.
    while (middle > 0 && FolderDepth(middle) > (FolderDepth(last) + 1) / 2)
        middle = (middle - 1) / kSubfoldersPerFolder;
    struct PLACE {
        int folder;
        // The middle copy gets 1.2, unlike the database's 1.1.0.0. With a single folder all three
        // places are folder 0, and the last write leaves 1.1 there.
        uint16_t major, minor;
    } places[] = {{1 < folders ? 1 : 0, 1, 1}, {middle, 1, 2}, {last, 1, 1}};
    for (const PLACE &p : places) {
        for (const char *name : {kModule, kResource}) {
            std::string path = FolderPath(p.folder) + "\\" + name;
            WriteModule(path, p.major, p.minor);
            tree->placed.push_back(path);
        }
    }
}

void RemoveTreeContents()
{
    for (int k = 0; k < kSubfoldersPerFolder; k++)
        RemoveTree(std::string(kDriverDir) + "\\SUB" + std::to_string(k));
    for (int f = 0; f < kFilesPerFolder; f++)
        RemoveFile(FilePath(0, f));
    // These lie directly in the driver directory when the tree had one folder.
    RemoveFile(std::string(kDriverDir) + "\\" + kModule);
    RemoveFile(std::string(kDriverDir) + "\\" + kResource);
}

void WriteDatabase(int models)
{
    std::string ini = "[Bench Model]\nLoadDLL=BENCHMOD.DLL\nResDLL=BENCHRES.DLL\nVersion=1.1.0.0\n";
    for (int i = 1; i < models; i++)
        ini += "[" + ModelName(i) + "]\nLoadDLL=MAIN" + std::to_string(i) +
               ".DLL\nResDLL=RES.DLL\nVersion=1.1.2.0\n";
    WriteText(kDatabase, ini);
    // Must follow the write, which would itself set a new time.
    SetWriteTime(kDatabase, ++g_databaseSerial);
}

bool g_failed = false;

void Check(bool ok, const char *what)
{
    // Later failures stay silent, so the error code printed belongs to the first one.
    if (!ok && !g_failed) {
        fprintf(stderr, "bench: %s failed (error %lu)\n", what, (unsigned long)GetLastError());
        g_failed = true;
    }
}

void CallGetResDLLName()
{
    char load[MAX_PATH], res[MAX_PATH];
    LONG loadSize = sizeof(load), resSize = sizeof(res);
    Check(GetResDLLName("Bench Model", load, &loadSize, res, &resSize) != FALSE, "GetResDLLName");
}

void CallGetPrinterDB()
{
    PRINTERDB_RECORD record;
    Check(GetPrinterDB("Bench Model", &record) != FALSE, "GetPrinterDB");
}

std::vector<PRINTERDB_RECORD> g_records;
std::vector<char> g_names;

void CallEnumPrinterDB()
{
    LONG count = 0;
    Check(EnumPrinterDB(NULL, &count) != FALSE, "EnumPrinterDB count query");
    // The buffer only grows here, so repeated calls on an unchanged database allocate nothing of
    // their own.
    if ((size_t)count > g_records.size())
        g_records.resize(count);
    Check(EnumPrinterDB(g_records.data(), &count) != FALSE, "EnumPrinterDB");
}

void CallEnumPrinterModel()
{
    LONG size = 0;
    Check(EnumPrinterModel(NULL, &size) != 0, "EnumPrinterModel size query");
    if ((size_t)size > g_names.size())
        g_names.resize(size);
    Check(EnumPrinterModel(g_names.data(), &size) != 0, "EnumPrinterModel");
}

void CallGetPrinterModelName()
{
    // Tag 1: the fifth slot of the caller's record points to the model text.
    void *slots[5] = {NULL, NULL, NULL, NULL, g_modelText};
    MODEL_SOURCE source;
    memset(&source, 0, sizeof(source));
    source.Tag = 1;
    source.Data = slots;
    char name[64];
    LONG length = 0;
    Check(GetPrinterModelName(&source, name, sizeof(name), &length) != FALSE, "GetPrinterModelName");
}
