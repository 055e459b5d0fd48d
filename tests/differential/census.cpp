// The damaged-module census: module files damaged in the ways disks, failed
// installs and hostile packages damage them, each looked up through
// GetPrinterDB from the system directory, each case in a child process so
// that a crash or a hang is counted instead of ending the run. Seeded: the
// same build makes the same cases, so a case's number names it.
//   quvdb_census [answers]      every case; "answers" prints each case's answer
//   quvdb_census child FIRST OUT  (the child) cases FIRST.. into the file OUT
//   quvdb_census write N FILE     the module file of case N, to look at by hand
// Exits 1 when any case crashed or hung.
//
// The modules damaged: those of our PE writer (PE32 and PE32+, one and
// several resources) and, under Wine, DLLs of the prefix's own system
// directory (of the build's width). The classes: the crafted layouts of the
// damaged-module cases; the file cut short; a 4 KB page of the resource
// section zeroed; a few bytes of the resource directory and the version
// block set at random; one byte of the directory; one byte of the block.
#include "differential.h"
#include "support.h"
#include "../../src/rules/little_endian.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>
#include <utility>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#endif

namespace {

typedef std::vector<unsigned char> Bytes;

const char kModel[] = "Census";
// No progress of a child for this long: the case it is in hangs.
const int kHangSeconds = 30;

const char *const kClasses[] = {"crafted", "truncation", "zeroed page", "flips", "directory byte",
                                "block byte"};
enum { kCrafted, kTruncation, kZeroedPage, kFlips, kDirectoryByte, kBlockByte, kClassCount };
// Cases of each generated class per module.
const int kPerModule[kClassCount] = {0, 10, 4, 8, 18, 8};

uint32_t Get32(const Bytes &b, size_t at)
{
    return at + 4 <= b.size() ? ReadLittle32(&b[at]) : 0;
}

uint32_t Get16(const Bytes &b, size_t at)
{
    return at + 2 <= b.size() ? ReadLittle16(&b[at]) : 0;
}

// Where a module's resource section, directory and version block lie in
// its file (empty ranges when it has none).
struct REGIONS {
    size_t rsrcStart = 0, rsrcEnd = 0;   // the section's raw data
    size_t directoryEnd = 0;             // the directory: rsrcStart .. here
    size_t blockStart = 0, blockEnd = 0; // the version resource's data
};

struct MODULE {
    std::string name;
    Bytes bytes;
    REGIONS regions;
};

REGIONS FindRegions(const Bytes &b)
{
    REGIONS r;
    size_t pe = Get32(b, 0x3C);
    if (b.size() < 64 || Get32(b, pe) != 0x4550)
        return r;
    size_t optional = pe + 24;
    bool plus = Get16(b, optional) == 0x20B;
    uint32_t rsrcRva = Get32(b, optional + (plus ? 112 : 96) + 16);
    size_t table = optional + Get16(b, pe + 20);
    uint32_t sections = Get16(b, pe + 6);
    uint32_t sectionRva = 0, raw = 0, rawSize = 0;
    for (uint32_t i = 0; i < sections; ++i) {
        size_t s = table + 40 * i;
        uint32_t rva = Get32(b, s + 12), size = Get32(b, s + 8) ? Get32(b, s + 8) : Get32(b, s + 16);
        if (rsrcRva >= rva && rsrcRva < rva + size) {
            sectionRva = rva;
            raw = Get32(b, s + 20);
            rawSize = Get32(b, s + 16);
        }
    }
    if (raw == 0)
        return r;
    r.rsrcStart = raw + (rsrcRva - sectionRva);
    r.rsrcEnd = raw + rawSize < b.size() ? raw + rawSize : b.size();
    auto toFile = [&](uint32_t rva) { return raw + (rva - sectionRva); };
    // The directory ends where the first resource data starts.
    uint32_t lowest = 0xFFFFFFFFu;
    std::vector<uint32_t> pending = {0};
    for (size_t n = 0; n < pending.size() && n < 256; ++n) {
        size_t at = r.rsrcStart + pending[n];
        uint32_t count = Get16(b, at + 12) + Get16(b, at + 14);
        for (uint32_t i = 0; i < count && i < 256; ++i) {
            uint32_t target = Get32(b, at + 16 + 8 * i + 4);
            if (target & 0x80000000u)
                pending.push_back(target & 0x7FFFFFFFu);
            else if (Get32(b, r.rsrcStart + target) >= rsrcRva)
                lowest = std::min(lowest, Get32(b, r.rsrcStart + target));
        }
    }
    r.directoryEnd = lowest != 0xFFFFFFFFu ? std::min<size_t>(toFile(lowest), r.rsrcEnd) : r.rsrcEnd;
    // The version resource: type 16, its first id and its first language.
    size_t at = r.rsrcStart;
    for (int level = 0; level < 3; ++level) {
        uint32_t count = Get16(b, at + 12) + Get16(b, at + 14), target = 0;
        bool found = false;
        for (uint32_t i = 0; i < count && !found; ++i)
            if (level > 0 || Get32(b, at + 16 + 8 * i) == 16) {
                target = Get32(b, at + 16 + 8 * i + 4);
                found = true;
            }
        if (!found || ((target & 0x80000000u) != 0) != (level < 2))
            return r;
        at = r.rsrcStart + (target & 0x7FFFFFFFu);
    }
    r.blockStart = toFile(Get32(b, at));
    r.blockEnd = std::min<size_t>(r.blockStart + Get32(b, at + 4), b.size());
    if (r.blockStart >= r.blockEnd)
        r.blockStart = r.blockEnd = 0;
    return r;
}

std::vector<MODULE> Modules()
{
    std::vector<MODULE> modules;
    MODULE_REQUEST plain = Versioned(1, 2, 3, 4), plus = Versioned(2, 3, 4, 5);
    plus.pe32plus = true;
    const uint16_t v1[4] = {1, 0, 0, 0}, v2[4] = {2, 0, 0, 0}, v3[4] = {3, 1, 0, 0};
    Bytes strings(2 * 17, 0);
    strings[0] = 1;
    strings[2] = 'x';
    modules.push_back({"writer PE32", MakeModule(plain), {}});
    modules.push_back({"writer PE32+", MakeModule(plus), {}});
    modules.push_back({"writer, two languages",
                       MakeModuleWithResources({{16, 1, 0x0407, VersionResource(v2)},
                                                {16, 1, 0x0409, VersionResource(v1)}},
                                               false, nullptr),
                       {}});
    modules.push_back({"writer PE32+, three types",
                       MakeModuleWithResources({{6, 1, 0x0409, strings},
                                                {16, 1, 0x0409, VersionResource(v3)},
                                                {24, 1, 0x0409, strings}},
                                               true, nullptr),
                       {}});
#ifdef _WIN32
    // The prefix's own modules, of the width of this process.
    for (const char *name : {"version.dll", "winspool.drv", "comdlg32.dll", "oleaut32.dll", "msi.dll"}) {
        std::string path = SystemDirectory() + "\\" + name;
        FILE *file = fopen(path.c_str(), "rb");
        if (file == NULL)
            continue;
        Bytes bytes;
        unsigned char chunk[65536];
        size_t got;
        while ((got = fread(chunk, 1, sizeof(chunk), file)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + got);
        fclose(file);
        modules.push_back({std::string("prefix ") + name, bytes, {}});
    }
#endif
    for (MODULE &m : modules)
        m.regions = FindRegions(m.bytes);
    return modules;
}

struct CENSUS_CASE {
    int kind;
    std::string name;
    Bytes bytes;
};

// A random offset in [start, end); start when the range is empty.
size_t Within(Random &random, size_t start, size_t end)
{
    return end > start ? start + random.Below(static_cast<uint32_t>(end - start)) : start;
}

// Case number n of the census, or false past the last.
bool MakeCase(const std::vector<MODULE> &modules, size_t n, CENSUS_CASE *c)
{
    static const std::vector<std::pair<std::string, Bytes>> crafted = DamagedModuleLayouts();
    if (n < crafted.size()) {
        *c = {kCrafted, crafted[n].first, crafted[n].second};
        return true;
    }
    n -= crafted.size();
    int perModule = 0;
    for (int k : kPerModule)
        perModule += k;
    size_t which = n / perModule;
    if (which >= modules.size())
        return false;
    const MODULE &m = modules[which];
    const REGIONS &r = m.regions;
    int index = static_cast<int>(n % perModule), kind = 1;
    while (index >= kPerModule[kind])
        index -= kPerModule[kind++];
    Random random(static_cast<uint32_t>(n * 7919 + 17));
    Bytes b = m.bytes;
    char what[160];
    switch (kind) {
    case kTruncation: {
        // Most cuts inside the resource section, where they matter.
        size_t cut = index % 3 == 0 ? Within(random, 1, b.size()) : Within(random, r.rsrcStart, r.rsrcEnd);
        b.resize(cut);
        snprintf(what, sizeof(what), "%s: cut at 0x%zx", m.name.c_str(), cut);
        break;
    }
    case kZeroedPage: {
        size_t page = Within(random, r.rsrcStart, r.rsrcEnd) & ~size_t(0x1FF);
        for (size_t i = page; i < page + 4096 && i < b.size(); ++i)
            b[i] = 0;
        snprintf(what, sizeof(what), "%s: 4 KB zeroed at 0x%zx", m.name.c_str(), page);
        break;
    }
    case kFlips: {
        std::string at;
        int count = 2 + static_cast<int>(random.Below(6));
        for (int i = 0; i < count; ++i) {
            size_t where = random.OneIn(2) ? Within(random, r.rsrcStart, r.directoryEnd)
                                           : Within(random, r.blockStart, r.blockEnd);
            if (where < b.size()) {
                b[where] = static_cast<unsigned char>(random.Next());
                char one[24];
                snprintf(one, sizeof(one), " 0x%zx", where);
                at += one;
            }
        }
        snprintf(what, sizeof(what), "%s: bytes set at%s", m.name.c_str(), at.c_str());
        break;
    }
    default: {
        size_t where = kind == kDirectoryByte ? Within(random, r.rsrcStart, r.directoryEnd)
                                              : Within(random, r.blockStart, r.blockEnd);
        unsigned char value = static_cast<unsigned char>(random.Next());
        if (where < b.size())
            b[where] = value;
        snprintf(what, sizeof(what), "%s: byte 0x%zx set to 0x%02x", m.name.c_str(), where, value);
        break;
    }
    }
    *c = {kind, what, b};
    return true;
}

// One GetPrinterDB of the module under the given requirement.
std::string Lookup(const std::string &file, const char *required)
{
    WriteDatabase(std::string("[") + kModel + "]\r\nLoadDLL=" + file + "\r\nResDLL=" + file +
                  "\r\nVersion=" + required + "\r\n");
    PRINTERDB_RECORD record;
    memset(&record, 0xCC, sizeof(record));
    SetLastError(0xDEADBEEF);
    BOOL found = GetPrinterDB(kModel, &record);
    char text[400];
    snprintf(text, sizeof(text), "[%s: %d %lu %s]", required, found, static_cast<unsigned long>(GetLastError()),
             EscapeField(record.LoadDLL, sizeof(record.LoadDLL)).c_str());
    return text;
}

#ifdef _WIN32
LONG WINAPI EndOnFault(EXCEPTION_POINTERS *e)
{
    TerminateProcess(GetCurrentProcess(), 0x100 | (e->ExceptionRecord->ExceptionCode & 0xFF));
    return EXCEPTION_EXECUTE_HANDLER;
}
#endif

// The child: cases first.. into out, a line as each starts and as it ends.
int RunChild(size_t first, const char *out)
{
#ifdef _WIN32
    // A fault ends the child at once, without a debugger or a dialog.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(EndOnFault);
#endif
    FILE *log = fopen(out, "ab");
    if (log == NULL)
        return 2;
    std::vector<MODULE> modules = Modules();
    CENSUS_CASE c;
    for (size_t n = first; MakeCase(modules, n, &c); ++n) {
        fprintf(log, "begin %zu\n", n);
        fflush(log);
        SetUpTree();
        char file[32];
        snprintf(file, sizeof(file), "qdc%05zu.dll", n);
        WriteTreeFile(InSystem(file), c.bytes);
        // The requirements: none, and on either side of a version the
        // module reads as when whole.
        std::string answer = Lookup(file, "0.0") + Lookup(file, "1.2.3.4") + Lookup(file, "2.0");
        TearDownTree();
        fprintf(log, "end %zu %s\n", n, answer.c_str());
        fflush(log);
    }
    fclose(log);
    return 0;
}

// What became of one child: its last line and how it ended.
struct CHILD_END {
    bool exited;   // of itself (false: ended here, after it stopped moving)
    int status;    // its exit status, or the signal that ended it
};

#ifdef _WIN32
std::string TempFile()
{
    char folder[MAX_PATH], path[MAX_PATH];
    GetTempPathA(sizeof(folder), folder);
    GetTempFileNameA(folder, "qdc", 0, path);
    return path;
}

long SizeOf(const std::string &path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    return GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ? static_cast<long>(data.nFileSizeLow)
                                                                            : -1;
}

bool RunOneChild(size_t first, const std::string &out, CHILD_END *end)
{
    char self[MAX_PATH];
    GetModuleFileNameA(NULL, self, sizeof(self));
    std::string command = std::string("\"") + self + "\" child " + std::to_string(first) + " \"" + out + "\"";
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof(startup));
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION child;
    if (!CreateProcessA(NULL, &command[0], NULL, NULL, FALSE, 0, NULL, NULL, &startup, &child))
        return false;
    CloseHandle(child.hThread);
    long lastSize = -1;
    DWORD still = GetTickCount();
    for (;;) {
        if (WaitForSingleObject(child.hProcess, 250) == WAIT_OBJECT_0) {
            DWORD code = 0;
            GetExitCodeProcess(child.hProcess, &code);
            *end = {true, static_cast<int>(code)};
            break;
        }
        long size = SizeOf(out);
        if (size != lastSize) {
            lastSize = size;
            still = GetTickCount();
        } else if (GetTickCount() - still > kHangSeconds * 1000u) {
            TerminateProcess(child.hProcess, 9);
            WaitForSingleObject(child.hProcess, INFINITE);
            *end = {false, 9};
            break;
        }
    }
    CloseHandle(child.hProcess);
    return true;
}
#else
std::string TempFile()
{
    char path[] = "/tmp/quvdb-census-XXXXXX";
    int fd = mkstemp(path);
    if (fd >= 0)
        close(fd);
    return path;
}

long SizeOf(const std::string &path)
{
    FILE *file = fopen(path.c_str(), "rb");
    if (file == NULL)
        return -1;
    fseek(file, 0, SEEK_END);
    long size = ftell(file);
    fclose(file);
    return size;
}

bool RunOneChild(size_t first, const std::string &out, CHILD_END *end)
{
    fflush(stdout);
    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0)
        _exit(RunChild(first, out.c_str()));
    long lastSize = -1;
    time_t still = time(NULL);
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            *end = {true, WIFEXITED(status) ? WEXITSTATUS(status) : 0x100 | WTERMSIG(status)};
            break;
        }
        usleep(20000);
        long size = SizeOf(out);
        if (size != lastSize) {
            lastSize = size;
            still = time(NULL);
        } else if (time(NULL) - still > kHangSeconds) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            *end = {false, 9};
            break;
        }
    }
    return true;
}
#endif

int RunCensus(bool answers)
{
    std::vector<MODULE> modules = Modules();
    std::vector<CENSUS_CASE> cases;
    CENSUS_CASE c;
    for (size_t n = 0; MakeCase(modules, n, &c); ++n)
        cases.push_back({c.kind, c.name, Bytes()});
    int counts[kClassCount][3] = {}; // answered, crashed, hung
    std::vector<std::string> outcome(cases.size());
    std::string out = TempFile();
    size_t next = 0;
    while (next < cases.size()) {
        remove(out.c_str());
        CHILD_END end = {true, 0};
        if (!RunOneChild(next, out, &end)) {
            printf("cannot start a child for case %zu\n", next);
            return 2;
        }
        // The cases the child ended, and the one it was in when it stopped.
        FILE *log = fopen(out.c_str(), "rb");
        char line[1024];
        long inside = -1;
        while (log != NULL && fgets(line, sizeof(line), log) != NULL) {
            size_t n = strtoul(line + (line[0] == 'b' ? 6 : 4), NULL, 10);
            if (n >= cases.size())
                continue;
            if (line[0] == 'b') {
                inside = static_cast<long>(n);
            } else {
                line[strcspn(line, "\n")] = '\0';
                outcome[n] = strchr(line + 4, ' ') ? strchr(line + 4, ' ') + 1 : "";
                inside = -1;
                next = n + 1;
            }
        }
        if (log != NULL)
            fclose(log);
        if (inside < 0) {
            if (end.exited && end.status == 0 && next >= cases.size())
                break;
            printf("the child stopped between cases at %zu (status %d)\n", next, end.status);
            return 2;
        }
        char what[64];
        snprintf(what, sizeof(what), end.exited ? "crash (status 0x%x)" : "hang", end.status);
        outcome[inside] = what;
        next = static_cast<size_t>(inside) + 1;
    }
    remove(out.c_str());
    int failures = 0;
    for (size_t n = 0; n < cases.size(); ++n) {
        bool crash = outcome[n].compare(0, 5, "crash") == 0, hang = outcome[n] == "hang";
        counts[cases[n].kind][crash ? 1 : hang ? 2 : 0]++;
        if (crash || hang) {
            printf("case %zu, %s, %s: %s\n", n, kClasses[cases[n].kind], cases[n].name.c_str(), outcome[n].c_str());
            ++failures;
        } else if (answers) {
            printf("case %zu, %s, %s: %s\n", n, kClasses[cases[n].kind], cases[n].name.c_str(), outcome[n].c_str());
        }
    }
    printf("%-16s %8s %8s %8s\n", "class", "cases", "crashes", "hangs");
    for (int k = 0; k < kClassCount; ++k)
        printf("%-16s %8d %8d %8d\n", kClasses[k], counts[k][0] + counts[k][1] + counts[k][2], counts[k][1],
               counts[k][2]);
    printf("%zu cases, %d crashed or hung\n", cases.size(), failures);
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    if (argc == 4 && strcmp(argv[1], "child") == 0)
        return RunChild(strtoul(argv[2], NULL, 10), argv[3]);
    if (argc == 4 && strcmp(argv[1], "write") == 0) {
        CENSUS_CASE c;
        FILE *file = MakeCase(Modules(), strtoul(argv[2], NULL, 10), &c) ? fopen(argv[3], "wb") : NULL;
        if (file == NULL)
            return 2;
        fwrite(c.bytes.data(), 1, c.bytes.size(), file);
        return fclose(file) == 0 ? 0 : 2;
    }
    if (argc == 1 || (argc == 2 && strcmp(argv[1], "answers") == 0))
        return RunCensus(argc == 2);
    fprintf(stderr, "usage: %s [answers] | child FIRST OUT | write N FILE\n", argv[0]);
    return 2;
}
