// Module cases: a module file placed in the system directory, its packed
// version read back through GetPrinterDB by a binary search on the
// required version (the largest requirement that passes is the packed
// version of the copy found), and its version resource read directly.
#include "differential.h"
#include "support.h"
#include "../../src/rules/little_endian.h"

#include <cstring>
#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

// Both the section's name and the model asked for; the two must agree or the lookups find nothing.
const char kModel[] = "Probe";

// One GetPrinterDB of the probe model with the given requirement.
BOOL Passes(const std::string &fileName, uint32_t required, DWORD *error, PRINTERDB_RECORD *record)
{
    char text[64];
    snprintf(text, sizeof(text), "%lu.%lu.%lu.%lu", static_cast<unsigned long>(required >> 24),
             static_cast<unsigned long>((required >> 16) & 0xFF),
             static_cast<unsigned long>((required >> 8) & 0xFF), static_cast<unsigned long>(required & 0xFF));
    // Both keys name the one file under test, so no second module's version plays a part.
    WriteDatabase(std::string("[") + kModel + "]\r\nLoadDLL=" + fileName + "\r\nResDLL=" + fileName +
                  "\r\nVersion=" + text + "\r\n");
    memset(record, 0xCC, sizeof(*record));
    SetLastError(0xDEADBEEF);
    BOOL passed = GetPrinterDB(kModel, record);
    *error = GetLastError();
    return passed;
}

void ReportLookups(const std::string &fileName)
{
    DWORD error = 0;
    PRINTERDB_RECORD record;
    if (!Passes(fileName, 0, &error, &record)) {
        Say("lookup: not found err=%lu load=%s", static_cast<unsigned long>(error),
            EscapeField(record.LoadDLL, sizeof(record.LoadDLL)).c_str());
        return;
    }
    // Saved now, because each later call of Passes refills the record.
    std::string path = EscapeField(record.LoadDLL, sizeof(record.LoadDLL));
    uint32_t low = 0, high = 0xFFFFFFFFu;
    // low has passed, and high + 1 has failed unless high is still the maximum. middle is rounded
    // up so that the range always shrinks: low 4 and high 5 give 5, where rounding down would give
    // 4 and loop for ever. Halving the difference avoids the overflow of low + high. The full
    // 32-bit range takes 32 lookups.
    while (low < high) {
        uint32_t middle = low + (high - low) / 2 + 1;
        if (Passes(fileName, middle, &error, &record))
            low = middle;
        else
            high = middle - 1;
    }
    Say("lookup: path=%s packed=%08lx", path.c_str(), static_cast<unsigned long>(low));
    // The search already saw low + 1 fail; it is asked again so that the error and the record of
    // that failure are printed. At the maximum there is nothing above, and low + 1 would wrap to
    // 0.
    if (low < 0xFFFFFFFFu) {
        BOOL passed = Passes(fileName, low + 1, &error, &record);
        Say("lookup above: ret=%d err=%lu load=%s", passed, static_cast<unsigned long>(error),
            EscapeField(record.LoadDLL, sizeof(record.LoadDLL)).c_str());
    }
}

void ReportVersionInfo(const std::string &path)
{
    DWORD handle = 0xDEADBEEF;
    SetLastError(0xDEADBEEF);
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    DWORD error = GetLastError();
    // The last error is shown only for a failure; after a success it need not mean anything, so 0
    // is printed.
    Say("version size: %lu handle=%lu err=%lu", static_cast<unsigned long>(size),
        static_cast<unsigned long>(handle), static_cast<unsigned long>(size ? 0 : error));
    if (size == 0)
        return;
    // Room past the block: what is written there shows, and harms nothing.
    const size_t kSlack = 65536;
    std::vector<unsigned char> room(size + kSlack, 0xCC);
    unsigned char *block = room.data();
    SetLastError(0xDEADBEEF);
    BOOL read = GetFileVersionInfoA(path.c_str(), 0, size, block);
    Say("version read: ret=%d", read);
    void *value = NULL;
    UINT length = 0;
    BOOL queried = VerQueryValueA(block, "\\", &value, &length);
    size_t written = 0;
    // A written byte that happens to equal the fill 0xCC is not counted, so the number is a lower
    // bound.
    for (size_t i = size; i < room.size(); ++i)
        written += room[i] != 0xCC;
    if (written != 0)
        Say("version: %lu bytes written past the block", static_cast<unsigned long>(written));
    // The block's first word, low byte first: 5C 03 gives 0x035C. The slack keeps block[1] within
    // the buffer even for a size of 1.
    size_t wLength = block[0] | block[1] << 8;
    if (read && size >= 2 && wLength + 4 <= size)
        Say("version mark at wLength: %d", memcmp(block + wLength, "FE2X", 4) == 0);
    if (!queried || value == NULL) {
        Say("version root: ret=%d", queried);
        return;
    }
    const unsigned char *fixed = static_cast<const unsigned char *>(value);
    // 16 bytes reach to the end of dwFileVersionLS, the last field printed, so a structure cut off
    // after it still counts as inside.
    bool inside = fixed >= block && fixed + 16 <= block + size;
    if (!inside) {
        Say("version root: ret=%d outside the block", queried);
        return;
    }
    VS_FIXEDFILEINFO info;
    memset(&info, 0, sizeof(info));
    size_t available = static_cast<size_t>(block + size - fixed);
    // Copies no more than the block still holds and leaves the rest zero; memcpy also copes with a
    // pointer that is not aligned for the structure.
    memcpy(&info, fixed, available < sizeof(info) ? available : sizeof(info));
    Say("version root: ret=%d length=%u offset=%ld signature=%08lx ms=%08lx ls=%08lx", queried, length,
        static_cast<long>(fixed - block), static_cast<unsigned long>(info.dwSignature),
        static_cast<unsigned long>(info.dwFileVersionMS), static_cast<unsigned long>(info.dwFileVersionLS));
}

#ifdef _WIN32
// The host path as Wine sees it: drive Z: is the host's root.
std::string PlatformPath(const std::string &hostPath)
{
    // "/a/b.dll" becomes "Z:\a\b.dll", so the host path has to be absolute.
    std::string path = "Z:" + hostPath;
    for (char &c : path)
        if (c == '/')
            c = '\\';
    return path;
}
#else
std::string PlatformPath(const std::string &hostPath) { return hostPath; }
#endif

bool ReadWholeFile(const std::string &path, std::vector<unsigned char> *bytes)
{
    FILE *file = fopen(path.c_str(), "rb");
    if (file == NULL)
        return false;
    bytes->clear();
    unsigned char chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof(chunk), file)) > 0)
        bytes->insert(bytes->end(), chunk, chunk + got);
    fclose(file);
    return true;
}

} // namespace

void ReportModule(const std::string &fileName, const std::vector<unsigned char> &bytes, bool platformReads)
{
    SetUpTree();
    std::string path = WriteTreeFile(InSystem(fileName), bytes);
    // The mark covers only the direct version reads and is cleared before ReportLookups, whose
    // lines are compared on both platforms. Without platformReads the Windows build leaves the
    // direct read out altogether.
    SetHostOnly(!platformReads);
#ifdef _WIN32
    if (platformReads)
#endif
        ReportVersionInfo(path);
    SetHostOnly(false);
    ReportLookups(fileName);
    TearDownTree();
    fflush(stdout);
}

void RunModuleFiles(const char *listFile)
{
    FILE *list = fopen(PlatformPath(listFile).c_str(), "rb");
    if (list == NULL) {
        Say("cannot open %s", listFile);
        return;
    }
    char line[4096];
    while (fgets(line, sizeof(line), list) != NULL) {
        std::string hostPath = line;
        while (!hostPath.empty() && (hostPath.back() == '\n' || hostPath.back() == '\r'))
            hostPath.pop_back();
        if (hostPath.empty())
            continue;
        // The host path, not the platform's form of it, names the case, so both transcripts carry
        // the same header.
        BeginCase("module", hostPath);
        std::vector<unsigned char> bytes;
        if (!ReadWholeFile(PlatformPath(hostPath), &bytes)) {
            Say("cannot read");
            continue;
        }
        // One name for every file: none of them may replace a system module.
        ReportModule("qdprobe.dll", bytes);
    }
    fclose(list);
}

#ifndef _WIN32
int FilterPeFiles()
{
    char line[4096];
    while (fgets(line, sizeof(line), stdin) != NULL) {
        std::string path = line;
        while (!path.empty() && (path.back() == '\n' || path.back() == '\r'))
            path.pop_back();
        struct stat status;
        if (lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            continue; // links name files listed anyway; pipes would block
        FILE *file = fopen(path.c_str(), "rb");
        if (file == NULL)
            continue;
        unsigned char dos[64], signature[4];
        // The length is tested first, so a file shorter than 64 bytes is rejected before dos is
        // looked at.
        bool pe = fread(dos, 1, sizeof(dos), file) == sizeof(dos) && dos[0] == 'M' && dos[1] == 'Z';
        if (pe) {
            // Byte 60 of the DOS header holds the offset of the PE header: 80 00 00 00 there sends
            // the seek to 128, where the signature must stand.
            unsigned long at = ReadLittle32(dos + 60);
            pe = fseek(file, static_cast<long>(at), SEEK_SET) == 0 &&
                 fread(signature, 1, 4, file) == 4 && memcmp(signature, "PE\0\0", 4) == 0;
        }
        fclose(file);
        if (pe)
            Say("%s", path.c_str());
    }
    return 0;
}
#endif
