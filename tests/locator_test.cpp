// The newest-copy search, seen through GetPrinterDB: the system directory
// and the printer driver directory tree, the two platform families, file
// versions against creation times, names and paths that must not be
// searched, and the platform failing it.
#include "support.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#if defined(__has_include)
#if __has_include(<valgrind/memcheck.h>) && !defined(_WIN32)
#include <valgrind/memcheck.h>
#endif
#endif
#ifndef VALGRIND_MAKE_MEM_DEFINED
#define VALGRIND_MAKE_MEM_DEFINED(address, size) ((void)0)
#endif

namespace {

class Locator : public TreeTest {};

const char kModule[] = "QTMAIN.DLL";
const char kResource[] = "QTRES.DLL";

// Model M with the given main module and required version; its resource
// module is found in the system directory unless a test says otherwise.
void WriteModel(const std::string &load, const std::string &version, const std::string &res = kResource)
{
    WriteDatabase("[M]\nLoadDLL=" + load + "\nResDLL=" + res + "\nVersion=" + version + "\n");
}

typedef RECORD_LOOKUP Lookup;

// The one model of these tests; what names the lookup in a failure message.
Lookup LookUp(const std::string &what)
{
    Lookup lookup = LookUpRecord("M", '#');
    ExpectNothingLeft(what);
    return lookup;
}

// One copy of the main module, written in table order (so later rows are
// created later); a folder when folder is set.
struct Copy {
    std::string path;
    MODULE_REQUEST module;
    bool folder;
};

Copy File(const std::string &path, const MODULE_REQUEST &module) { return Copy{path, module, false}; }
Copy Folder(const std::string &path) { return Copy{path, Unversioned(), true}; }

void WriteCopies(const std::vector<Copy> &copies)
{
    for (const Copy &copy : copies) {
        if (copy.folder)
            MakeFolder(copy.path);
        else
            WriteModule(copy.path, copy.module);
    }
}

TEST_F(Locator, NewestCopy)
{
    const std::string sys = InSystem(kModule);
    const std::string tree = InTree("qa\\QTMAIN.DLL"), deeper = InTree("qa\\qb\\QTMAIN.DLL");
    struct Case {
        const char *what;
        std::vector<Copy> copies; // in creation order
        const char *version;
        bool platform9x;
        DWORD error;
        int chosen; // index into copies; -1: none
    } cases[] = {
        {"system directory only", {File(sys, Versioned(1, 1, 2, 0))}, "1.1.2.0", false, 0, 0},
        {"tree only (NT)", {File(tree, Versioned(1, 1, 2, 0))}, "1.1.2.0", false, 0, 0},
        {"tree only (9x): not searched", {File(tree, Versioned(1, 1, 2, 0))}, "1.1.2.0", true,
         ERROR_DLL_NOT_FOUND, -1},
        {"equal versions: the system directory's copy, found first",
         {File(tree, Versioned(1, 1, 2, 0)), File(sys, Versioned(1, 1, 2, 0))}, "1.1.2.0", false, 0, 1},
        {"a newer version in a subfolder of the tree",
         {File(sys, Versioned(1, 1, 2, 0)), File(deeper, Versioned(1, 2, 0, 0))}, "1.1.2.0", false, 0, 1},
        {"9x: the newer tree copy is not seen",
         {File(sys, Versioned(1, 1, 2, 0)), File(deeper, Versioned(1, 2, 0, 0))}, "1.1.2.0", true, 0, 0},
        {"1.256.0.0 is newer than 1.1.2.0 but packs to 1.0.0.0",
         {File(sys, Versioned(1, 1, 2, 0)), File(tree, Versioned(1, 256, 0, 0))}, "1.1.2.0", false,
         ERROR_INVALID_DLL, 1},
        {"an unversioned copy after a versioned one is reported; the check uses 1.1.2.0",
         {File(sys, Versioned(1, 1, 2, 0)), File(tree, Unversioned())}, "1.1.2.0", false, 0, 1},
        {"... and fails a requirement above 1.1.2.0",
         {File(sys, Versioned(1, 1, 2, 0)), File(tree, Unversioned())}, "1.1.2.1", false,
         ERROR_INVALID_DLL, 1},
        {"0.0.0.0 is never chosen", {File(sys, Versioned(0, 0, 0, 0))}, "0", false, ERROR_DLL_NOT_FOUND, -1},
        {"0.0.0.0 beside an unversioned copy: that copy, version 0",
         {File(sys, Versioned(0, 0, 0, 0)), File(tree, Unversioned())}, "0", false, 0, 1},
        {"unversioned copies only, a non-zero requirement", {File(tree, Unversioned())}, "0.0.0.1", false,
         ERROR_INVALID_DLL, 0},
        {"unversioned copies: the tree's, created later",
         {File(sys, Unversioned()), File(tree, Unversioned())}, "0", false, 0, 1},
        {"unversioned copies: the system directory's, created later",
         {File(tree, Unversioned()), File(sys, Unversioned())}, "0", false, 0, 1},
        {"an unversioned copy older than the one taken is not taken after a versioned copy",
         {File(InTree("qz\\QTMAIN.DLL"), Unversioned()), File(sys, Unversioned()),
          File(tree, Versioned(1, 2, 0, 0))},
         "1.2.0.0", false, 0, 2},
        {"a folder in the system directory named like the module competes",
         {Folder(sys)}, "0.0.0.1", false, ERROR_INVALID_DLL, 0},
        {"... by its creation time", {File(tree, Unversioned()), Folder(sys)}, "0", false, 0, 1},
        {"... and loses to a later unversioned copy", {Folder(sys), File(tree, Unversioned())}, "0", false, 0, 1},
        {"a folder in the tree named like the module is searched, not taken",
         {Folder(InTree("QTMAIN.DLL"))}, "0", false, ERROR_DLL_NOT_FOUND, -1},
        {"... and a copy inside it is found",
         {Folder(InTree("QTMAIN.DLL")), File(InTree("QTMAIN.DLL\\QTMAIN.DLL"), Versioned(1, 1, 2, 0))},
         "1.1.2.0", false, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ResetTree();
        SetPlatform9x(c.platform9x);
        WriteModule(InSystem(kResource), Versioned(1, 1, 2, 0));
        WriteCopies(c.copies);
        WriteModel(kModule, c.version);
        Lookup lookup = LookUp(c.what);
        EXPECT_EQ(lookup.ok, c.error == 0 ? TRUE : FALSE);
        EXPECT_EQ(lookup.error, c.error);
        EXPECT_STREQ(lookup.record.LoadDLL, c.chosen < 0 ? "" : c.copies[c.chosen].path.c_str());
        EXPECT_STREQ(lookup.record.ResDLL, c.error == 0 ? InSystem(kResource).c_str() : kResource);
    }
}

TEST_F(Locator, EqualCreationTimesKeepTheFirstFound)
{
    // Two unversioned copies created at the same time: the system
    // directory's, found first, stays chosen.
    WriteModule(InSystem(kResource), Versioned(1, 1, 2, 0));
    WriteModule(InTree("qa\\QTMAIN.DLL"), Unversioned());
    WriteTwin(InSystem(kModule), InTree("qa\\QTMAIN.DLL"));
    WriteModel(kModule, "0");
    Lookup lookup = LookUp("twins");
    EXPECT_TRUE(lookup.ok);
    EXPECT_STREQ(lookup.record.LoadDLL, InSystem(kModule).c_str());
}

TEST_F(Locator, NamesMatchIgnoringCase)
{
    // The system directory's copy is reported as the database spells the
    // name, a tree copy as the listing gives it.
    WriteModule(InSystem(kResource), Versioned(1, 1, 2, 0));
    WriteModule(InSystem("qtmain.dll"), Versioned(1, 1, 2, 0));
    WriteModel("QtMain.Dll", "1.1.2.0");
    Lookup lookup = LookUp("system directory");
    EXPECT_TRUE(lookup.ok);
    EXPECT_STREQ(lookup.record.LoadDLL, InSystem("QtMain.Dll").c_str());

    WriteModule(InTree("qa\\QTMAIN.DLL"), Versioned(1, 2, 0, 0));
    lookup = LookUp("tree");
    EXPECT_TRUE(lookup.ok);
    EXPECT_STREQ(lookup.record.LoadDLL, InTree("qa\\QTMAIN.DLL").c_str());

    // The resource module goes through the same search.
    WriteModel("QtMain.Dll", "1.1.2.0", "qtres.DLL");
    lookup = LookUp("resource module");
    EXPECT_TRUE(lookup.ok);
    EXPECT_STREQ(lookup.record.ResDLL, InSystem("qtres.DLL").c_str());
}

TEST_F(Locator, OnlyBareFileNamesAreSearched)
{
    // Every one of these would find a copy if it reached the platform's file
    // search: through another folder, as a pattern, or by the name rules of
    // the file system.
    WriteModule(InSystem(kModule), Versioned(1, 1, 2, 0));
    WriteModule(InSystem(kResource), Versioned(1, 1, 2, 0));
    WriteModule(InSystem("qsub\\QTMAIN.DLL"), Versioned(1, 1, 2, 0));
    WriteModule(InTree("QTMAIN.DLL"), Versioned(1, 1, 2, 0));
    const char *names[] = {
        "qsub\\QTMAIN.DLL", "qsub/QTMAIN.DLL", "..\\system32\\QTMAIN.DLL", "C:QTMAIN.DLL",
        "C:\\windows\\system32\\QTMAIN.DLL", "QT*.DLL", "QTMAIN.DL?", "QTMAIN>DLL", "QTMAIN<DLL",
        "QTMAIN\"DLL", "QTMAIN.DLL|", "QT\x01MAIN.DLL", ".", "..", "...",
        "QTMAIN.DLL.", "QTMAIN.DLL . .", "\"QTMAIN.DLL \"",
    };
    WriteModel(kModule, "0");
    ASSERT_TRUE(LookUp("a bare name").ok) << "the fixture's copies are found by their bare names";
    for (const char *name : names) {
        SCOPED_TRACE(std::string("name \"") + name + "\"");
        WriteModel(name, "0");
        Lookup lookup = LookUp(name);
        EXPECT_FALSE(lookup.ok) << "main module";
        EXPECT_EQ(lookup.error, static_cast<DWORD>(ERROR_DLL_NOT_FOUND)) << "main module";
        EXPECT_STREQ(lookup.record.LoadDLL, "") << "main module";

        WriteModel(kModule, "0", name);
        lookup = LookUp(name);
        EXPECT_FALSE(lookup.ok) << "resource module";
        EXPECT_EQ(lookup.error, static_cast<DWORD>(ERROR_DLL_NOT_FOUND)) << "resource module";
        EXPECT_STREQ(lookup.record.LoadDLL, InSystem(kModule).c_str()) << "resource module";
        EXPECT_STREQ(lookup.record.ResDLL, "") << "resource module";
    }
}

TEST_F(Locator, RequiredVersionText)
{
    WriteModule(InSystem(kModule), Versioned(1, 1, 2, 0));
    WriteModule(InSystem(kResource), Versioned(1, 1, 2, 0));
    struct { const char *text; DWORD packed; DWORD error; } cases[] = {
        {"no digits", 0, 0},
        {"9.9.9.1.1.2.0", 0x01010200, 0},
        {"9.9.9.1.1.2.1", 0x01010201, ERROR_INVALID_DLL},
        {"99999999999999999999.1.2.0", 0xFF010200, ERROR_INVALID_DLL},
        {"4294967553.1.2.0", 0x01010200, 0},
        {"1.1.2", 0x00010102, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        WriteModel(kModule, c.text);
        Lookup lookup = LookUp(c.text);
        EXPECT_EQ(lookup.record.Version, c.packed);
        EXPECT_EQ(lookup.error, c.error);
        EXPECT_STREQ(lookup.record.LoadDLL, InSystem(kModule).c_str());
    }
}

// A folder path of exactly length characters under the driver directory.
std::string TreeFolderOfLength(size_t length, char fill)
{
    std::string base = DriverDirectory() + "\\";
    return base + std::string(length - base.size(), fill);
}

TEST_F(Locator, TreePathsBeyondTheBufferArePassedOver)
{
    // The newest copies lie where their paths no longer fit 260 bytes; the
    // newest one whose path fits (259 characters and the NUL) is chosen.
    const size_t name = strlen(kModule) + 1; // backslash and name
    struct { size_t pathLength; MODULE_REQUEST module; } copies[] = {
        {258, Versioned(1, 2, 0, 0)},
        {259, Versioned(1, 3, 0, 0)},
        {260, Versioned(1, 4, 0, 0)},
        {261, Versioned(1, 5, 0, 0)},
    };
    char fill = 'a';
    for (const auto &c : copies)
        WriteModule(TreeFolderOfLength(c.pathLength - name, fill++) + "\\" + kModule, c.module);
    // A chain of folders past the limit, with an unversioned copy (which any
    // cut path would take) and the newest copy at its end.
    std::string deep = TreeFolderOfLength(240, 'p');
    for (int level = 0; level < 2; ++level) {
        deep += "\\" + std::string(100, static_cast<char>('r' + level));
        WriteModule(deep + "\\" + kModule, level == 0 ? Unversioned() : Versioned(2, 0, 0, 0));
    }
    WriteModule(TreeFolderOfLength(257, 'q') + "\\q", Unversioned()); // a 259-character path
    MakeFolder(TreeFolderOfLength(258, 's')); // its search pattern no longer fits
    MakeFolder(TreeFolderOfLength(259, 't'));
    WriteModule(InSystem(kModule), Versioned(1, 1, 2, 0));
    WriteModule(InSystem(kResource), Versioned(1, 1, 2, 0));
    WriteModel(kModule, "1.3.0.0");
    Lookup lookup = LookUp("deep tree");
    EXPECT_TRUE(lookup.ok);
    EXPECT_EQ(lookup.error, 0u);
    std::string expected = TreeFolderOfLength(259 - name, 'b') + "\\" + kModule;
    EXPECT_EQ(std::string(lookup.record.LoadDLL), expected);
    EXPECT_EQ(expected.size(), 259u);

    // A module named "q" is found at 259 characters in a folder of 257,
    // whose search pattern just fits.
    WriteModel("q", "0");
    lookup = LookUp("a 259-character path");
    EXPECT_TRUE(lookup.ok);
    EXPECT_EQ(std::string(lookup.record.LoadDLL), TreeFolderOfLength(257, 'q') + "\\q");

    // Over a hundred levels of one-letter folders, past the limit: the walk
    // goes as deep as paths fit, and no deeper. The first folder's path has
    // an odd length, whatever the driver directory's, so the levels pass 247
    // and 249.
    std::string level = TreeFolderOfLength(43, 'n');
    std::string fitting;
    while (level.size() < 280) {
        level += "\\n";
        if (level.size() == 247)
            fitting = WriteModule(level + "\\QTDEEP.DLL", Versioned(1, 1, 2, 0)); // 258 characters
        if (level.size() == 249)
            WriteModule(level + "\\QTDEEP.DLL", Versioned(1, 2, 0, 0)); // 260
    }
    MakeFolder(level);
    WriteModel("QTDEEP.DLL", "1.1.2.0");
    lookup = LookUp("deep folders");
    EXPECT_TRUE(lookup.ok);
    EXPECT_EQ(std::string(lookup.record.LoadDLL), fitting);
}

TEST_F(Locator, LongModuleNames)
{
    // The system directory, a backslash and a name of 239 characters fill
    // the 260-byte buffer; one more character does not fit, and the name is
    // never cut to the one of a file that does exist.
    const std::string fits(239, 'N'), tooLong = fits + "X";
    WriteModule(InSystem(fits), Versioned(1, 1, 2, 0));
    WriteModule(InSystem(tooLong), Versioned(1, 1, 2, 0));
    WriteModule(InSystem(kResource), Versioned(1, 1, 2, 0));
    WriteModel(fits, "1.1.2.0");
    Lookup lookup = LookUp("239 characters");
    EXPECT_TRUE(lookup.ok);
    EXPECT_EQ(std::string(lookup.record.LoadDLL), InSystem(fits));

    for (const std::string &name : {tooLong, std::string(259, 'N')}) {
        SCOPED_TRACE("a name of " + std::to_string(name.size()));
        WriteModel(name, "0");
        lookup = LookUp("a name of " + std::to_string(name.size()));
        EXPECT_FALSE(lookup.ok);
        EXPECT_EQ(lookup.error, static_cast<DWORD>(ERROR_DLL_NOT_FOUND));
        EXPECT_STREQ(lookup.record.LoadDLL, "");
    }
}

TEST_F(Locator, WithoutTheSystemDirectoryTheNameStays)
{
    WriteModule(InSystem(kModule), Versioned(1, 1, 2, 0));
    WriteModule(InSystem(kResource), Versioned(1, 1, 2, 0));
    WriteModule(InTree("qa\\QTMAIN.DLL"), Versioned(1, 2, 0, 0));
    WriteModel(kModule, "1.1.2.0");
    for (FAULT_KIND fault : {FAULT_FAIL, FAULT_TOO_LONG, FAULT_BUFFER_SIZE}) {
        SCOPED_TRACE("fault " + std::to_string(fault));
        SetFault("GetSystemDirectoryA", fault);
        Lookup lookup = LookUp("fault " + std::to_string(fault));
        EXPECT_FALSE(lookup.ok);
        EXPECT_EQ(lookup.error, static_cast<DWORD>(ERROR_DLL_NOT_FOUND));
        EXPECT_STREQ(lookup.record.LoadDLL, kModule) << "the name as the database gives it";
        EXPECT_STREQ(lookup.record.ResDLL, kResource);
    }
}

TEST_F(Locator, PlatformVariations)
{
    WriteModule(InSystem(kResource), Versioned(1, 1, 2, 0));
    WriteModule(InSystem(kModule), Versioned(1, 1, 2, 0));
    WriteModule(InTree("qa\\QTMAIN.DLL"), Versioned(1, 2, 0, 0));
    WriteModule(InTree("qb\\QTONLY.DLL"), Versioned(1, 1, 2, 0));
    struct { const char *what; const char *fault; bool platform9x; std::string main, treeOnly; } cases[] = {
        {"no driver directory: the system directory's copy", "GetPrinterDriverDirectoryA", false,
         InSystem(kModule), ""},
        {"no version information: searched as on NT", "GetVersionExA", true, InTree("qa\\QTMAIN.DLL"),
         InTree("qb\\QTONLY.DLL")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetPlatform9x(c.platform9x);
        SetFault(c.fault, FAULT_FAIL);
        WriteModel(kModule, "1.1.2.0");
        EXPECT_EQ(std::string(LookUp(c.what).record.LoadDLL), c.main);
        WriteModel("QTONLY.DLL", "1.1.2.0");
        Lookup lookup = LookUp(c.what);
        EXPECT_EQ(std::string(lookup.record.LoadDLL), c.treeOnly);
        EXPECT_EQ(lookup.error, c.treeOnly.empty() ? static_cast<DWORD>(ERROR_DLL_NOT_FOUND) : 0u);
        ResetFaults();
    }
}

TEST_F(Locator, UnreadableVersionsAreNotTaken)
{
    // A versioned copy whose version block cannot be had, read or queried is
    // passed over, and does not compete by creation time either.
    WriteModule(InSystem(kResource), Versioned(1, 1, 2, 0));
    WriteModule(InTree("qa\\QTMAIN.DLL"), Versioned(1, 2, 0, 0));
    WriteModel(kModule, "0");
    // A query that answers with a pointer outside the block, as a damaged
    // module can make it, is not read.
    const char *faults[] = {"GlobalAlloc", "GetFileVersionInfoA", "VerQueryValueA", "outside"};
    for (const char *fault : faults) {
        SCOPED_TRACE(fault);
        if (strcmp(fault, "GlobalAlloc") == 0)
            FailGlobalAllocAt(2); // the first is the resource module's, in the system directory
        else if (strcmp(fault, "outside") == 0)
            SetFault("VerQueryValueA", FAULT_OUTSIDE);
        else
            SetFault(fault, FAULT_FAIL);
        Lookup lookup = LookUp(fault);
        EXPECT_FALSE(lookup.ok);
        EXPECT_EQ(lookup.error, static_cast<DWORD>(ERROR_DLL_NOT_FOUND));
        EXPECT_STREQ(lookup.record.LoadDLL, "");
        ResetFaults();
    }
}

TEST_F(Locator, DamagedCopiesAreTakenAsUnversioned)
{
    // A versioned copy in the tree, created after an unversioned one in the
    // system directory. Damaged so that its resource layout leads outside
    // the image (where the platform's own version functions fault), or when
    // its layout cannot be read, it is one without a version resource: taken
    // by its creation time, version 0. Damage that stays inside keeps the
    // answer the platform gives.
    typedef std::vector<unsigned char> Bytes;
    typedef ModuleLayout L;
    const std::string tree = InTree("qa\\QTMAIN.DLL");
    struct {
        const char *what;
        void (*damage)(Bytes &, const L &);
        bool pe32plus;
        const char *fault; // a platform call of the check that fails
        DWORD error;       // 0: read as 1.2.0.0
    } cases[] = {
        {"whole", [](Bytes &, const L &) {}, false, NULL, 0},
        {"whole PE32+", [](Bytes &, const L &) {}, true, NULL, 0},
        {"data RVA far past the image", [](Bytes &b, const L &l) { Put32(b, l.versionDataEntry, 0x7FFFF000); },
         false, NULL, ERROR_INVALID_DLL},
        {"data RVA far past the image, PE32+",
         [](Bytes &b, const L &l) { Put32(b, l.versionDataEntry, 0x7FFFF000); }, true, NULL, ERROR_INVALID_DLL},
        {"data runs past the end of the image",
         [](Bytes &b, const L &l) { Put32(b, l.versionDataEntry + 4, 0x10000); }, false, NULL, ERROR_INVALID_DLL},
        {"language entry far past the section",
         [](Bytes &b, const L &l) { Put32(b, l.resourceDirectory + 48 + 20, 0x7000); }, false, NULL,
         ERROR_INVALID_DLL},
        {"id entry 1 with its upper 16 bits set, its data past the image",
         [](Bytes &b, const L &l) {
             Put32(b, l.resourceDirectory + 40, 0x00780001);
             Put32(b, l.versionDataEntry, 0x7FFFF000);
         },
         true, NULL, ERROR_INVALID_DLL},
        {"data past the image under an id the search does not take",
         [](Bytes &b, const L &l) {
             Put32(b, l.resourceDirectory + 40, 2);
             Put32(b, l.versionDataEntry, 0x7FFFF000);
         },
         false, NULL, ERROR_INVALID_DLL},
        {"cut inside the version block: the image holds zeros past the end",
         [](Bytes &b, const L &l) { b.resize(l.fixedFileInfo + 20); }, false, NULL, 0},
        {"the layout cannot be opened", [](Bytes &, const L &) {}, false, "CreateFileA", ERROR_INVALID_DLL},
        {"the layout cannot be read", [](Bytes &, const L &) {}, false, "ReadFile", ERROR_INVALID_DLL},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ResetTree();
        WriteModule(InSystem(kResource), Versioned(1, 1, 2, 0));
        WriteModule(InSystem(kModule), Unversioned());
        MODULE_REQUEST request = Versioned(1, 2, 0, 0);
        request.pe32plus = c.pe32plus;
        ModuleLayout layout;
        Bytes bytes = MakeModule(request, &layout);
        c.damage(bytes, layout);
        WriteTreeFile(tree, bytes);
        WriteModel(kModule, "0.0.0.1");
        if (c.fault != NULL)
            SetFault(c.fault, FAULT_FAIL);
        Lookup lookup = LookUp(c.what);
        ResetFaults();
        EXPECT_EQ(lookup.ok, c.error == 0 ? TRUE : FALSE);
        EXPECT_EQ(lookup.error, c.error);
        EXPECT_STREQ(lookup.record.LoadDLL, tree.c_str());
    }
}

TEST_F(Locator, EveryVersionBlockFailingInTurn)
{
    // One search looks at both modules' system copies before it walks the
    // tree: blocks are taken for the main module's system copy (1.2.0.0),
    // the resource module's and the main module's tree copy (1.1.2.0), in
    // that order.
    WriteModule(InSystem(kModule), Versioned(1, 2, 0, 0));
    WriteModule(InTree("qa\\QTMAIN.DLL"), Versioned(1, 1, 2, 0));
    WriteModule(InSystem(kResource), Versioned(1, 1, 2, 0));
    WriteModel(kModule, "1.1.2.0");
    struct { int failing; DWORD error; std::string main, res; } cases[] = {
        {1, 0, InTree("qa\\QTMAIN.DLL"), InSystem(kResource)},
        {2, ERROR_DLL_NOT_FOUND, InSystem(kModule), ""},
        {3, 0, InSystem(kModule), InSystem(kResource)},
        {4, 0, InSystem(kModule), InSystem(kResource)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("allocation " + std::to_string(c.failing));
        FailGlobalAllocAt(c.failing);
        Lookup lookup = LookUp("allocation " + std::to_string(c.failing));
        EXPECT_EQ(lookup.error, c.error);
        EXPECT_EQ(std::string(lookup.record.LoadDLL), c.main);
        EXPECT_EQ(std::string(lookup.record.ResDLL), c.res);
    }
}

int FindFirstFileCalls(const std::vector<PlatformCall> &calls)
{
    int count = 0;
    for (const PlatformCall &call : calls)
        count += call.function == "FindFirstFileA";
    return count;
}

TEST_F(Locator, FolderLinksAreNotEntered)
{
    // The copies and folders are written first and looked up once; then the
    // links are added and the lookup runs again. A folder link is never
    // entered, so the second lookup lists as many folders as the first (a
    // walk through a loop of links would not end before the path length
    // stops it, which two links to one parent make endless in practice); a
    // link to a file is a copy like any other, at the link's own path.
    const std::string outside = "C:\\qoutside";
    struct Link {
        std::string path, target;
    };
    struct Case {
        const char *what;
        std::vector<Copy> copies; // in creation order, before the links
        std::vector<Link> links;
        std::string chosen;
    } cases[] = {
        {"a loop: two links to the parent and one to the driver directory",
         {File(InSystem(kModule), Versioned(1, 1, 2, 0)), File(InTree("3\\qloop\\QTMAIN.DLL"), Versioned(1, 2, 0, 0)),
          File(InTree("3\\QTMAIN.DLL"), Versioned(1, 1, 2, 0))},
         {{InTree("3\\qloop\\up1"), InTree("3")}, {InTree("3\\qloop\\up2"), InTree("3")},
          {InTree("3\\qloop\\top"), DriverDirectory()}},
         InTree("3\\qloop\\QTMAIN.DLL")},
        {"a link to a folder holding a newer copy is not taken",
         {File(InTree("qold\\QTMAIN.DLL"), Versioned(1, 1, 2, 0)), File(outside + "\\QTMAIN.DLL", Versioned(1, 3, 0, 0))},
         {{InTree("qlink"), outside}},
         InTree("qold\\QTMAIN.DLL")},
        {"a link to a newer module file is taken, at the link's path",
         {File(InSystem(kModule), Versioned(1, 1, 2, 0)), File(InTree("qa\\QTMAIN.DLL"), Versioned(1, 2, 0, 0)),
          File(outside + "\\QTMAIN.DLL", Versioned(1, 3, 0, 0)), Folder(InTree("qb"))},
         {{InTree("qb\\QTMAIN.DLL"), outside + "\\QTMAIN.DLL"}},
         InTree("qb\\QTMAIN.DLL")},
        {"... in the system directory too",
         {File(InTree("qa\\QTMAIN.DLL"), Versioned(1, 2, 0, 0)), File(outside + "\\QTMAIN.DLL", Versioned(1, 3, 0, 0))},
         {{InSystem(kModule), outside + "\\QTMAIN.DLL"}},
         InSystem(kModule)},
        {"a link to an older module file is not",
         {File(InTree("qa\\QTMAIN.DLL"), Versioned(1, 2, 0, 0)), File(outside + "\\QTMAIN.DLL", Versioned(1, 1, 2, 0)),
          Folder(InTree("qb"))},
         {{InTree("qb\\QTMAIN.DLL"), outside + "\\QTMAIN.DLL"}},
         InTree("qa\\QTMAIN.DLL")},
        {"a link to nothing is passed over",
         {File(InTree("qa\\QTMAIN.DLL"), Versioned(1, 1, 2, 0)), Folder(InTree("qb"))},
         {{InTree("qb\\QTMAIN.DLL"), outside + "\\QTMAIN.DLL"}, {InTree("qb\\gone"), outside + "\\gone"}},
         InTree("qa\\QTMAIN.DLL")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ResetTree();
        WriteModule(InSystem(kResource), Versioned(1, 1, 2, 0));
        WriteCopies(c.copies);
        WriteModel(kModule, "1.1.2.0");
        FailCallAt("FindFirstFileA", 0, false); // the call log only
        Lookup before = LookUp("without the links");
        const int listed = FindFirstFileCalls(PlatformCalls());
        ASSERT_TRUE(before.ok);
        for (const Link &link : c.links)
            ASSERT_TRUE(MakeLink(link.path, link.target)) << link.path;
        FailCallAt("FindFirstFileA", 0, false);
        Lookup lookup = LookUp("with the links");
        EXPECT_TRUE(lookup.ok);
        EXPECT_EQ(lookup.error, 0u);
        EXPECT_EQ(std::string(lookup.record.LoadDLL), c.chosen);
        EXPECT_EQ(FindFirstFileCalls(PlatformCalls()), listed) << "folder links were listed";
    }
}

TEST_F(Locator, UnreadableFolderIsPassedOver)
{
    WriteModule(InTree("qlocked\\QTMAIN.DLL"), Versioned(1, 2, 0, 0));
    WriteModule(InTree("qopen\\QTMAIN.DLL"), Versioned(1, 1, 2, 0));
    WriteModule(InSystem(kResource), Versioned(1, 1, 2, 0));
    WriteModel(kModule, "1.1.2.0");
    if (!MakeUnreadable(InTree("qlocked")))
        GTEST_SKIP() << "folder permissions are set on the host build only";
    // As root the permission bits would not stop the listing: the lookup
    // runs in a child without root's rights.
    std::string text;
    bool ran = RunUnprivileged(
        [] {
            Lookup lookup = LookUp("unprivileged");
            return std::to_string(lookup.ok) + " " + std::to_string(lookup.error) + " " +
                   lookup.record.LoadDLL + " blocks " + std::to_string(OutstandingGlobalBlocks()) +
                   " searches " + std::to_string(OpenSearchHandles());
        },
        &text);
    if (!ran)
        GTEST_SKIP() << "no child without root's rights could be run: " << text;
    EXPECT_EQ(text, "1 0 " + InTree("qopen\\QTMAIN.DLL") + " blocks 0 searches 0");
}

// Every FindFirstFileA pattern and each copy whose version is read, in the
// order a depth-first walk in listing order meets them (folder links are not
// entered).
void ReferenceWalk(const std::string &folder, const std::string &name, std::vector<std::string> *steps)
{
    const std::string pattern = folder + "\\*";
    steps->push_back("list " + pattern);
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(pattern.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::string entryName = entry.cFileName;
        if (entryName == "." || entryName == "..")
            continue;
        const std::string path = folder + "\\" + entryName;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                ReferenceWalk(path, name, steps);
        } else if (lstrcmpiA(entryName.c_str(), name.c_str()) == 0) {
            steps->push_back("read " + path);
        }
    } while (FindNextFileA(search, &entry));
    FindClose(search);
}

TEST_F(Locator, TreeIsWalkedDepthFirstInListingOrder)
{
    // Nested folders before and after files and other folders: each folder's
    // entries are taken before the entries after it, every folder is listed
    // once, and each copy is read where the walk meets it.
    for (const char *rest : {"qb\\QTMAIN.DLL", "qa\\qc\\qd\\QTMAIN.DLL", "qa\\QTMAIN.DLL", "QTMAIN.DLL",
                             "qa\\qc\\other.dll", "qe\\qf\\QTMAIN.DLL", "qa\\qg\\QTMAIN.DLL"})
        WriteModule(InTree(rest), Versioned(1, 1, 2, 0));
    MakeFolder(InTree("qe\\qempty"));
    MakeLink(InTree("qa\\qlink"), InTree("qe"));
    WriteModule(InSystem(kResource), Versioned(1, 1, 2, 0));
    WriteModel(kModule, "1.1.2.0");
    std::vector<std::string> expected;
    ReferenceWalk(DriverDirectory(), kModule, &expected);
    FailCallAt("FindFirstFileA", 0, false); // the call log only
    Lookup lookup = LookUp("the walk");
    ASSERT_TRUE(lookup.ok);
    std::vector<std::string> walked;
    for (const PlatformCall &call : PlatformCalls()) {
        bool inTree = call.subject.compare(0, DriverDirectory().size(), DriverDirectory()) == 0;
        if (call.function == "FindFirstFileA" && inTree)
            walked.push_back("list " + call.subject);
        else if (call.function == "GetFileVersionInfoSizeA" && inTree)
            walked.push_back("read " + call.subject);
    }
    EXPECT_EQ(walked, expected);
}

// The deepest bytes of the stack a call reaches, found by painting the stack
// below the caller first and looking for the lowest byte changed.
const size_t kPaintedStack = 384 * 1024;
const unsigned char kPaint = 0xA5;
uintptr_t g_paintedLow;

__attribute__((noinline)) void PaintStack()
{
    unsigned char *area = static_cast<unsigned char *>(__builtin_alloca(kPaintedStack));
    memset(area, kPaint, kPaintedStack);
    __asm__ volatile("" : : "r"(area) : "memory");
    g_paintedLow = reinterpret_cast<uintptr_t>(area);
}

// The painted bytes lie below the stack pointer: read them as plain bytes,
// not as the objects they were.
__attribute__((noinline, no_sanitize_address)) size_t PaintedStackUsed()
{
    volatile const unsigned char *low = reinterpret_cast<volatile const unsigned char *>(g_paintedLow);
    VALGRIND_MAKE_MEM_DEFINED(const_cast<unsigned char *>(low), kPaintedStack);
    size_t untouched = 0;
    while (untouched < kPaintedStack && low[untouched] == kPaint)
        ++untouched;
    return kPaintedStack - untouched;
}

__attribute__((noinline)) size_t StackOfLookup(Lookup *lookup)
{
    PaintStack();
    *lookup = LookUp("stack painted");
    return PaintedStackUsed();
}

TEST_F(Locator, StackUseDoesNotGrowWithTheTree)
{
    // A lookup over a copy right in the driver directory and one over the
    // deepest chain of one-letter folders the path limit lets the walk list
    // (each "FOLDER\*" within MAX_PATH), its copy as deep as its path fits:
    // both take the same stack, within a few hundred bytes (a walk that
    // recursed would take a frame per level).
    const std::string directory = DriverDirectory();
    const size_t deepest = (MAX_PATH - 1 - 2 - directory.size()) / 2;     // levels of "\q"
    const size_t copyDepth = (MAX_PATH - 1 - 11 - directory.size()) / 2; // "\QTMAIN.DLL"
    std::string chain, copyFolder;
    for (size_t level = 1; level <= deepest; ++level) {
        chain += (level > 1 ? "\\" : "") + std::string("q");
        if (level == copyDepth)
            copyFolder = chain;
    }
    struct Case {
        const char *what;
        std::string copy, folder; // the copy, and the folder made besides ("" none)
    } cases[] = {
        {"in the driver directory", InTree(kModule), ""},
        {"at the bottom of the deepest tree", InTree(copyFolder + "\\" + kModule), InTree(chain)},
    };
    size_t used[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.what);
        ResetTree();
        WriteModule(InSystem(kResource), Versioned(1, 1, 2, 0));
        WriteModule(c.copy, Versioned(1, 1, 2, 0));
        if (!c.folder.empty())
            MakeFolder(c.folder);
        WriteModel(kModule, "1.1.2.0");
        std::vector<std::string> folders;
        ReferenceWalk(directory, kModule, &folders);
        FailCallAt("FindFirstFileA", 0, false);
        Lookup lookup;
        used[i] = StackOfLookup(&lookup);
        ASSERT_TRUE(lookup.ok) << lookup.error;
        EXPECT_EQ(std::string(lookup.record.LoadDLL), c.copy);
        // The walk listed every folder of the tree, the chain's too, and
        // looked at the system directory once per module.
        int listings = 0;
        for (const std::string &step : folders)
            listings += step.compare(0, 5, "list ") == 0;
        EXPECT_GE(listings, c.folder.empty() ? 1 : 1 + static_cast<int>(deepest));
        EXPECT_EQ(FindFirstFileCalls(PlatformCalls()), 2 + listings);
    }
    printf("stack of a lookup: %s bytes at depth 0, %s at depth %s\n", std::to_string(used[0]).c_str(),
           std::to_string(used[1]).c_str(), std::to_string(deepest).c_str());
    EXPECT_GT(used[0], 0u);
    EXPECT_LE(used[1], used[0] + 512) << "a lookup over " << deepest << " levels of folders takes "
                                      << used[1] << " bytes of stack, over a flat tree " << used[0];
}

} // namespace
