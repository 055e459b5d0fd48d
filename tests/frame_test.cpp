// The module's boundary: exports, entry point, resources, imports.
#include "support.h"

#include <cstring>
#include <set>
#include <string>

#ifdef _WIN32

// The module is loaded once and stays loaded for the whole program.
static HMODULE Library()
{
    // The static is set on the first call and then kept, a failed load included: a null handle is
    // not retried, so the export tests assert on it before they go on.
    static HMODULE library = LoadLibraryA(QUVDB32_DLL_PATH);
    return library;
}

TEST(Exports, AreFoundByNameAndOrdinalAtTheSameAddress)
{
    struct { const char *name; WORD ordinal; } exports[] = {
        {"GetResDLLName", 2}, {"GetPrinterDB", 3}, {"EnumPrinterModel", 4},
        {"EnumPrinterDB", 5}, {"GetPrinterModelName", 6},
    };
    ASSERT_NE(Library(), nullptr);
    for (const auto &e : exports) {
        SCOPED_TRACE(e.name);
        FARPROC byName = GetProcAddress(Library(), e.name);
        // MAKEINTRESOURCEA puts the number in the low word of the name pointer, which makes
        // GetProcAddress search by ordinal instead of by text.
        FARPROC byOrdinal = GetProcAddress(Library(), MAKEINTRESOURCEA(e.ordinal));
        // Two failed lookups would compare equal below, so the address found by name has to be
        // checked for null by itself.
        EXPECT_NE(byName, nullptr);
        EXPECT_EQ(byName, byOrdinal) << "at ordinal " << e.ordinal;
    }
    // The assigned ordinals run from 2 to 6; this and the next line probe the number just outside
    // each end.
    EXPECT_EQ(GetProcAddress(Library(), MAKEINTRESOURCEA(1)), nullptr) << "ordinal 1 is not assigned";
    EXPECT_EQ(GetProcAddress(Library(), MAKEINTRESOURCEA(7)), nullptr);
    // A 32-bit stdcall export would carry its argument bytes in its name: two 4-byte pointers give
    // "@8".
    EXPECT_EQ(GetProcAddress(Library(), "GetPrinterDB@8"), nullptr) << "names are undecorated";
    // The loader reaches the entry point through the image header, so it needs no export.
    EXPECT_EQ(GetProcAddress(Library(), "DllMain"), nullptr);
}

// Callers that find the exports with GetProcAddress use the header's
// pointer types; each call fails in a way that needs no database.
TEST(Exports, CallableThroughTheHeadersPointerTypes)
{
    ASSERT_NE(Library(), nullptr);
    // Returning void * gives all five lookups one type, which each line below casts to its own
    // function pointer type.
    auto find = [](const char *name) { return reinterpret_cast<void *>(GetProcAddress(Library(), name)); };
    auto getResDLLName = reinterpret_cast<PFN_GETRESDLLNAME>(find("GetResDLLName"));
    auto getPrinterDB = reinterpret_cast<PFN_GETPRINTERDB>(find("GetPrinterDB"));
    auto enumPrinterModel = reinterpret_cast<PFN_ENUMPRINTERMODEL>(find("EnumPrinterModel"));
    auto enumPrinterDB = reinterpret_cast<PFN_ENUMPRINTERDB>(find("EnumPrinterDB"));
    auto getPrinterModelName = reinterpret_cast<PFN_GETPRINTERMODELNAME>(find("GetPrinterModelName"));
    ASSERT_TRUE(getResDLLName && getPrinterDB && enumPrinterModel && enumPrinterDB && getPrinterModelName);
    LONG size = 0;
    PRINTERDB_RECORD record;
    // Members of a braced list are evaluated left to right, so each GetLastError() reads the code
    // left by the call just before it. Moving the calls out of this order would pair results with
    // the wrong errors.
    struct { const char *what; DWORD result, error; } cases[] = {
        {"GetResDLLName", static_cast<DWORD>(getResDLLName("", NULL, &size, NULL, &size)), GetLastError()},
        {"GetPrinterDB", static_cast<DWORD>(getPrinterDB(NULL, &record)), GetLastError()},
        {"EnumPrinterModel", enumPrinterModel(NULL, NULL), GetLastError()},
        {"EnumPrinterDB", static_cast<DWORD>(enumPrinterDB(&record, NULL)), GetLastError()},
        {"GetPrinterModelName", static_cast<DWORD>(getPrinterModelName(NULL, NULL, 0, &size)), GetLastError()},
    };
    // Matched to cases by index, so both arrays must keep the same order. Only the last call
    // reports a bad handle instead of a bad address.
    DWORD expected[] = {ERROR_INVALID_ADDRESS, ERROR_INVALID_ADDRESS, ERROR_INVALID_ADDRESS,
                        ERROR_INVALID_ADDRESS, ERROR_INVALID_HANDLE};
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(cases[i].result, 0u);
        EXPECT_EQ(cases[i].error, expected[i]);
    }
}

// KERNEL32 is a KnownDLL, always taken from the system; a DLL named in the
// import table that is not one is looked for beside the calling program
// first, where anyone may have planted it.
TEST(Exports, ImportOnlyKernel32)
{
    const std::set<std::string> allowed = {"KERNEL32.DLL"};
    BYTE *base = reinterpret_cast<BYTE *>(Library());
    ASSERT_NE(base, nullptr);
    // The module is of the program's own width: PE32 for i386, PE32+ for
    // AMD64 (IMAGE_NT_HEADERS is the form of this width).
#ifdef _WIN64
    const WORD machine = IMAGE_FILE_MACHINE_AMD64, magic = IMAGE_NT_OPTIONAL_HDR64_MAGIC;
#else
    const WORD machine = IMAGE_FILE_MACHINE_I386, magic = IMAGE_NT_OPTIONAL_HDR32_MAGIC;
#endif
    IMAGE_NT_HEADERS *nt =
        reinterpret_cast<IMAGE_NT_HEADERS *>(base + reinterpret_cast<IMAGE_DOS_HEADER *>(base)->e_lfanew);
    EXPECT_EQ(nt->FileHeader.Machine, machine);
    ASSERT_EQ(nt->OptionalHeader.Magic, magic);
    IMAGE_DATA_DIRECTORY directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    int count = 0;
    for (IMAGE_IMPORT_DESCRIPTOR *import =
             reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(base + directory.VirtualAddress);
         import->Name != 0; ++import, ++count) {
        std::string name = reinterpret_cast<char *>(base + import->Name);
        for (char &c : name)
            c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        EXPECT_TRUE(allowed.count(name)) << "QUVDB32.dll imports " << name;
    }
    EXPECT_EQ(count, 1);
}

TEST(Resources, VersionIs1120)
{
    // The path is taken from the loaded module, so the version block comes from the same file the
    // other tests examine.
    char path[MAX_PATH];
    ASSERT_NE(GetModuleFileNameA(Library(), path, sizeof(path)), 0u);
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &handle);
    ASSERT_NE(size, 0u);
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, block.data()));
    VS_FIXEDFILEINFO *info = nullptr;
    UINT length = 0;
    // The returned pointer points into block, which must therefore outlive info and the strings
    // queried later.
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void **>(&info), &length));
    EXPECT_EQ(info->dwSignature, 0xFEEF04BDu);
    // Each DWORD packs two 16-bit parts: 0x00010001 is 1.1 and 0x00020000 is 2.0, together
    // 1.1.2.0.
    EXPECT_EQ(info->dwFileVersionMS, 0x00010001u);
    EXPECT_EQ(info->dwFileVersionLS, 0x00020000u);
    EXPECT_EQ(info->dwProductVersionMS, 0x00010001u);
    EXPECT_EQ(info->dwProductVersionLS, 0x00020000u);
    EXPECT_EQ(info->dwFileFlagsMask, 0x3Fu);
    EXPECT_EQ(info->dwFileFlags, 0u);
    EXPECT_EQ(info->dwFileOS, 4u);
    EXPECT_EQ(info->dwFileType, 2u);
    EXPECT_EQ(info->dwFileSubtype, 0u);
    // The OR is zero only if both halves of the date are zero.
    EXPECT_EQ(info->dwFileDateMS | info->dwFileDateLS, 0u);
    // The header states the module's version, also packed as the library packs.
    EXPECT_EQ(info->dwFileVersionMS, static_cast<DWORD>(QUVDB32_VERSION_MAJOR << 16 | QUVDB32_VERSION_MINOR));
    EXPECT_EQ(info->dwFileVersionLS, static_cast<DWORD>(QUVDB32_VERSION_PATCH << 16 | QUVDB32_VERSION_BUILD));
    // Here each part takes one byte: 01 01 02 00, again 1.1.2.0.
    EXPECT_EQ(QUVDB32_VERSION, 0x01010200u);
    EXPECT_STREQ(QUVDB32_VERSION_TEXT, "1.1.2.0");

    struct { const char *key, *value; } strings[] = {
        {"FileVersion", "1, 1, 2, 0"}, {"ProductVersion", "1, 1, 2, 0"}, {"InternalName", "QUVDB"},
        {"ProductName", "QUVDB"}, {"OriginalFilename", "QUVDB32.DLL"},
    };
    for (const auto &s : strings) {
        SCOPED_TRACE(s.key);
        char *value = nullptr;
        // The folder name is language and code page in hex: 0411, then 04B0, which is 1200. It
        // must agree with the Translation pair checked below.
        std::string query = std::string("\\StringFileInfo\\041104B0\\") + s.key;
        ASSERT_TRUE(VerQueryValueA(block.data(), query.c_str(), reinterpret_cast<void **>(&value), &length));
        EXPECT_STREQ(value, s.value);
    }
    WORD *translation = nullptr;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation",
                               reinterpret_cast<void **>(&translation), &length));
    // Four bytes hold exactly one pair of WORDs, the two read next.
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(translation[0], 0x0411);
    EXPECT_EQ(translation[1], 1200);

    // Stored under language 0x0409.
    EXPECT_NE(FindResourceExA(Library(), MAKEINTRESOURCEA(16), MAKEINTRESOURCEA(1), 0x0409), nullptr);
}

TEST(Resources, StringTable)
{
    struct { UINT id; const char *text; } strings[] = {
        {1003, "quvdb.ini"}, {1101, "LoadDLL"}, {1102, "ResDLL"},
        {1103, "Version"},   {1201, "OpenDll"}, {1202, "CloseDll"},
    };
    for (const auto &s : strings) {
        SCOPED_TRACE("string " + std::to_string(s.id));
        char text[64] = "";
        // LoadStringA returns the characters copied without the terminator, and 0 for a missing
        // id.
        EXPECT_EQ(LoadStringA(Library(), s.id, text, sizeof(text)), static_cast<int>(strlen(s.text)));
        EXPECT_STREQ(text, s.text);
        // Strings are stored in blocks of 16, numbered from 1: 1003 / 16 + 1 is block 63, 1101 to
        // 1103 fall in 69, 1201 and 1202 in 76.
        EXPECT_NE(FindResourceExA(Library(), MAKEINTRESOURCEA(6), MAKEINTRESOURCEA(s.id / 16 + 1), 0x0409),
                  nullptr);
    }
}

// Does no work; the thread's start and end are all the test needs.
static DWORD WINAPI Idle(LPVOID) { return 0; }

TEST(EntryPoint, AnswersThreadNotificationsAndReloads)
{
    // Thread attach and detach reach the entry point; a failing answer
    // would keep the thread from starting.
    HANDLE thread = CreateThread(NULL, 0, Idle, NULL, 0, NULL);
    ASSERT_NE(thread, nullptr);
    // The ten-second limit turns a hang into a failure.
    EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    CloseHandle(thread);
    HMODULE again = LoadLibraryA(QUVDB32_DLL_PATH);
    EXPECT_EQ(again, Library());
    // Drops only the reference taken by the second load; the one held by Library() keeps the
    // module mapped.
    EXPECT_TRUE(FreeLibrary(again));
}

#else

#include <dlfcn.h>

TEST(Exports, SharedLibraryExportsTheFiveAndTheLastErrorPair)
{
    // RTLD_NOW resolves every function at load, so an unresolved one fails here and not at a later
    // call.
    void *library = dlopen(QUVDB32_SO_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const char *name : {"GetResDLLName", "GetPrinterDB", "EnumPrinterModel", "EnumPrinterDB",
                             "GetPrinterModelName", "GetLastError", "SetLastError"})
        EXPECT_NE(dlsym(library, name), nullptr) << name;
    // The _Z names are mangled C++ functions. dlsym also searches the library's dependencies, so
    // these names must be absent there too.
    for (const char *name : {"GetWindowsDirectoryA", "GetPrivateProfileStringA", "GlobalAlloc",
                             "HostOutstandingGlobalBlocks", "HostSetFault", "_Z5TracePKc",
                             "_Z16ReadModelSectionPKcP16PRINTERDB_RECORD", "DllMain"})
        EXPECT_EQ(dlsym(library, name), nullptr) << name << " must stay inside the library";
    dlclose(library);
}

#endif
