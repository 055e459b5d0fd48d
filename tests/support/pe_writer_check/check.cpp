// Writes modules with the PE writer and reads their version resources back
// through the system's version functions; prints one line per case.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../pe_writer.h"
#include "../../../src/rules/little_endian.h"

namespace {

struct Case {
    const char* name;
    MODULE_REQUEST request;
    void (*corrupt)(std::vector<unsigned char>& image, const ModuleLayout& l);
};

void Put16(std::vector<unsigned char>& b, size_t at, unsigned x) {
    b[at] = (unsigned char)x;
    b[at + 1] = (unsigned char)(x >> 8);
}

MODULE_REQUEST Version(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    MODULE_REQUEST s;
    s.v[0] = a; s.v[1] = b; s.v[2] = c; s.v[3] = d;
    return s;
}
MODULE_REQUEST NoResources() { MODULE_REQUEST s; s.hasVersion = false; return s; }
MODULE_REQUEST StringsOnly() { MODULE_REQUEST s; s.hasVersion = false; s.otherResourceOnly = true; return s; }
MODULE_REQUEST Plus() { MODULE_REQUEST s = Version(1, 2, 0, 0); s.pe32plus = true; return s; }
MODULE_REQUEST OwnProduct() {
    MODULE_REQUEST s = Version(1, 2, 0, 0);
    s.ownProductVersion = true; s.pv[0] = 7; s.pv[3] = 9;
    return s;
}

void BadSignature(std::vector<unsigned char>& b, const ModuleLayout& l) { b[l.fixedFileInfo] ^= 0xFF; }
void BadStrucVersion(std::vector<unsigned char>& b, const ModuleLayout& l) { Put16(b, l.fixedFileInfo + 6, 2); }
void ZeroValueLength(std::vector<unsigned char>& b, const ModuleLayout& l) { Put16(b, l.versionBlock + 2, 0); }
void ShortValueLength(std::vector<unsigned char>& b, const ModuleLayout& l) { Put16(b, l.versionBlock + 2, 20); }
// wLength past the data entry's size, still inside the section's raw data.
void LongBlock(std::vector<unsigned char>& b, const ModuleLayout& l) { Put16(b, l.versionBlock, unsigned(l.versionBlockSize + 16)); }
// wLength far past the data and the file.
void HugeBlock(std::vector<unsigned char>& b, const ModuleLayout& l) { Put16(b, l.versionBlock, 0xFFF0); }
// The data entry says less than the block's wLength (the same fault seen from the entry).
void ShortEntry(std::vector<unsigned char>& b, const ModuleLayout& l) { Put16(b, l.versionDataEntry + 4, 64); }
// The block ends before the fixed file info does.
void TinyBlock(std::vector<unsigned char>& b, const ModuleLayout& l) { Put16(b, l.versionBlock, 60); }
void ZeroBlock(std::vector<unsigned char>& b, const ModuleLayout& l) { Put16(b, l.versionBlock, 0); }
// wType set to a text value (1) on the root.
void TextRoot(std::vector<unsigned char>& b, const ModuleLayout& l) { Put16(b, l.versionBlock + 4, 1); }
// Another key on the root.
void OtherKey(std::vector<unsigned char>& b, const ModuleLayout& l) { b[l.versionBlock + 6] = 'X'; }

void Put32(std::vector<unsigned char>& b, size_t at, unsigned long x) {
    Put16(b, at, unsigned(x & 0xFFFF));
    Put16(b, at + 2, unsigned(x >> 16));
}
// The language of the one version resource is German instead of English (US).
void German(std::vector<unsigned char>& b, const ModuleLayout& l) { Put16(b, l.resourceDirectory + 2 * 24 + 16, 0x0407); }
// The data entry's RVA points past the end of the image.
void EntryRvaOut(std::vector<unsigned char>& b, const ModuleLayout& l) { Put32(b, l.versionDataEntry, 0x7FFFFFF0); }
// The data entry's size runs far past the section and the file.
void EntrySizeHuge(std::vector<unsigned char>& b, const ModuleLayout& l) { Put32(b, l.versionDataEntry + 4, 0x01000000); }
// The data entry's size is 0.
void EntrySizeZero(std::vector<unsigned char>& b, const ModuleLayout& l) { Put32(b, l.versionDataEntry + 4, 0); }
// The resource data directory is empty (RVA and size 0).
void NoResourceDir(std::vector<unsigned char>& b, const ModuleLayout& l) {
    Put32(b, l.optionalHeader + 96 + 16, 0);
    Put32(b, l.optionalHeader + 96 + 20, 0);
}
// The file ends in the middle of the version block.
void Truncated(std::vector<unsigned char>& b, const ModuleLayout& l) { b.resize(l.versionBlock + 100); }
// e_lfanew points past the end of the file.
void LfanewOut(std::vector<unsigned char>& b, const ModuleLayout&) { Put32(b, 0x3C, 0x100000); }
// The section's raw data size is smaller than the version block needs.
void RawSizeShort(std::vector<unsigned char>& b, const ModuleLayout& l) { Put32(b, l.resourceSectionHeader + 16, 0x60); }
// Not a module at all: an empty file, and a text file.
void Empty(std::vector<unsigned char>& b, const ModuleLayout&) { b.clear(); }
void Text(std::vector<unsigned char>& b, const ModuleLayout&) { b.assign(100, 'x'); }

// Text queries are made only on intact blocks: on a block whose wLength
// exceeds the buffer, the ANSI copy of a text value lands past the buffer.
void Report(const char* name, const char* path, bool textQueries) {
    DWORD handle = 0xDEAD;
    SetLastError(0);
    DWORD size = GetFileVersionInfoSizeA(path, &handle);
    DWORD err = GetLastError();
    std::printf("%-18s size=%-5lu handle=%lX", name, (unsigned long)size, (unsigned long)handle);
    if (size == 0) {
        std::printf(" (size 0, error %lu)\n", (unsigned long)err);
        return;
    }
    // Filled, so that bytes the call does not write show as CC.
    std::vector<unsigned char> block(size, 0xCC);
    if (!GetFileVersionInfoA(path, 0, size, block.data())) {
        std::printf(" GetFileVersionInfoA failed, error %lu\n", (unsigned long)GetLastError());
        return;
    }
    unsigned wLength = ReadLittle16(block.data());
    std::printf(" wLength=%-5u", wLength);
    void* value = nullptr;
    UINT len = 0;
    if (VerQueryValueA(block.data(), "\\", &value, &len)) {
        const VS_FIXEDFILEINFO* f = static_cast<const VS_FIXEDFILEINFO*>(value);
        std::printf(" root: len=%-2u", len);
        if (value && (unsigned char*)value + sizeof(*f) <= block.data() + block.size())
            std::printf(" sig=%08lX MS=%08lX LS=%08lX PMS=%08lX PLS=%08lX mask=%08lX",
                        (unsigned long)f->dwSignature, (unsigned long)f->dwFileVersionMS,
                        (unsigned long)f->dwFileVersionLS, (unsigned long)f->dwProductVersionMS,
                        (unsigned long)f->dwProductVersionLS, (unsigned long)f->dwFileFlagsMask);
    } else {
        std::printf(" root: VerQueryValueA failed");
    }
    if (!textQueries) {
        std::printf("\n");
        return;
    }
    value = nullptr;
    len = 0;
    if (VerQueryValueA(block.data(), "\\StringFileInfo\\040904B0\\FileVersion", &value, &len))
        std::printf(" FileVersion=\"%s\" (len %u)", static_cast<const char*>(value), len);
    else
        std::printf(" FileVersion: not found");
    value = nullptr;
    len = 0;
    if (VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &len) && len >= 4)
        std::printf(" Translation=%04X/%04X", ((WORD*)value)[0], ((WORD*)value)[1]);
    else
        std::printf(" Translation: not found");
    std::printf("\n");
}

const Case kCases[] = {
    {"1.1.2.0", Version(1, 1, 2, 0), nullptr},
    {"1.2.0.0", Version(1, 2, 0, 0), nullptr},
    {"1.256.0.0", Version(1, 256, 0, 0), nullptr},
    {"0.0.0.0", Version(0, 0, 0, 0), nullptr},
    {"65535.*", Version(65535, 65535, 65535, 65535), nullptr},
    {"product-7.0.0.9", OwnProduct(), nullptr},
    {"no-resources", NoResources(), nullptr},
    {"strings-only", StringsOnly(), nullptr},
    {"pe32+ 1.2.0.0", Plus(), nullptr},
    {"bad-signature", Version(1, 2, 0, 0), BadSignature},
    {"bad-struc-version", Version(1, 2, 0, 0), BadStrucVersion},
    {"wValueLength=0", Version(1, 2, 0, 0), ZeroValueLength},
    {"wValueLength=20", Version(1, 2, 0, 0), ShortValueLength},
    {"wLength=size+16", Version(1, 2, 0, 0), LongBlock},
    {"wLength=0xFFF0", Version(1, 2, 0, 0), HugeBlock},
    {"entry size=64", Version(1, 2, 0, 0), ShortEntry},
    {"wLength=60", Version(1, 2, 0, 0), TinyBlock},
    {"wLength=0", Version(1, 2, 0, 0), ZeroBlock},
    {"root wType=1", Version(1, 2, 0, 0), TextRoot},
    {"root key X...", Version(1, 2, 0, 0), OtherKey},
    {"lang 0x0407", Version(1, 2, 0, 0), German},
    {"entry rva out", Version(1, 2, 0, 0), EntryRvaOut},
    {"entry size huge", Version(1, 2, 0, 0), EntrySizeHuge},
    {"entry size 0", Version(1, 2, 0, 0), EntrySizeZero},
    {"no resource dir", Version(1, 2, 0, 0), NoResourceDir},
    {"truncated file", Version(1, 2, 0, 0), Truncated},
    {"e_lfanew out", Version(1, 2, 0, 0), LfanewOut},
    {"raw size 0x60", Version(1, 2, 0, 0), RawSizeShort},
    {"empty file", Version(1, 2, 0, 0), Empty},
    {"text file", Version(1, 2, 0, 0), Text},
    {"missing file", Version(1, 2, 0, 0), nullptr},
};

// A crash inside the version functions is a finding, not the end of the run:
// each case runs in a child process, which reports a fault and exits.
LONG WINAPI OnFault(EXCEPTION_POINTERS* e) {
    std::printf(" CRASH (exception %08lX)\n", (unsigned long)e->ExceptionRecord->ExceptionCode);
    ExitProcess(3);
}

int RunCase(const Case& c) {
    SetErrorMode(SEM_NOGPFAULTERRORBOX | SEM_FAILCRITICALERRORS);
    SetUnhandledExceptionFilter(OnFault);
    ModuleLayout l;
    std::vector<unsigned char> image = MakeModule(c.request, &l);
    if (c.corrupt) c.corrupt(image, l);
    std::string path = std::string("case") + std::to_string(GetCurrentProcessId()) + ".dll";
    if (std::string(c.name) == "missing file") {
        Report(c.name, "no-such-file.dll", false);
        return 0;
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(image.data(), 1, image.size(), f) != image.size() || std::fclose(f)) {
        std::printf("%s: cannot write %s\n", c.name, path.c_str());
        return 1;
    }
    Report(c.name, path.c_str(), c.corrupt == nullptr);
    DeleteFileA(path.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const int count = int(sizeof kCases / sizeof kCases[0]);
    if (argc == 2) {
        int i = std::atoi(argv[1]);
        return i >= 0 && i < count ? RunCase(kCases[i]) : 2;
    }
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    for (int i = 0; i < count; ++i) {
        std::string command = std::string("\"") + self + "\" " + std::to_string(i);
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
            std::printf("%s: cannot start a child\n", kCases[i].name);
            continue;
        }
        WaitForSingleObject(pi.hProcess, INFINITE);
        // A child that crashed left its module behind.
        DeleteFileA(("case" + std::to_string(pi.dwProcessId) + ".dll").c_str());
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    return 0;
}
