// Fuzzes the lookups, GetPrinterDB and GetResDLLName: an arbitrary database,
// a model name, and module files (the input's bytes, or images of our PE
// writer with damaged fields) placed in the system directory and at chosen
// depths of the driver tree, on the NT or the 9x family; then GetResDLLName
// with chosen buffer sizes (none, 0, negative, one too small, exact, larger).
// Both answers must agree with each other and with the lookup rules, and no
// call writes outside the caller's buffers or leaves a block or a search.
#include <windows.h>
#include "quvdb32.h"
#include "quvdb_host.h"
#include "fuzz_input.h"
#include "pe_writer.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const DWORD kUntouchedError = 0xDEADBEEF;
const LONG kUntouchedSize = 0x7777;
const char kSystem[] = "C:\\windows\\system32\\";

bool StartsWith(const char *text, const char *prefix)
{
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

// The driver directory as the stand-in reports it (w32x86 or x64, by the
// process's width), with a backslash at its end; asked once, before any
// input.
const std::string &Drivers()
{
    static const std::string drivers = [] {
        FuzzRoot();
        char buffer[MAX_PATH];
        DWORD needed = 0;
        Check(GetPrinterDriverDirectoryA(NULL, NULL, 1, (LPBYTE)buffer, sizeof(buffer), &needed) &&
                  StartsWith(buffer, kSystem),
              "the driver directory lies in the system directory");
        return std::string(buffer) + "\\";
    }();
    return drivers;
}

// The host folders from the system directory down to the driver directory:
// "/spool", "/spool/drivers", "/spool/drivers/w32x86".
const std::vector<std::string> &DriverFolders()
{
    static const std::vector<std::string> folders = [] {
        std::vector<std::string> made;
        std::string folder;
        for (char c : Drivers().substr(strlen(kSystem))) {
            if (c == '\\') {
                made.push_back(folder);
                folder += '/';
            } else
                folder += c;
        }
        for (std::string &each : made)
            each = "/" + each;
        return made;
    }();
    return folders;
}

// An empty system directory and driver directory under the fuzz root.
void ResetTree()
{
    const std::string system = FuzzRoot() + "/windows/system32";
    RemoveHostTree(system);
    mkdir(system.c_str(), 0755);
    for (const std::string &folder : DriverFolders())
        mkdir((system + folder).c_str(), 0755);
}

// A file or folder name as the disk can hold it.
std::string EntryName(FuzzInput &in)
{
    static const char *const kNames[] = {"A.DLL", "B.DLL", "a.dll", "b.dll"};
    uint8_t choice = in.Byte();
    if (choice % 8 < 4)
        return kNames[choice % 4];
    std::string name = in.Text(12);
    for (char &c : name)
        if (c == '/' || c == '\\' || c == '\0')
            c = '_';
    return name.empty() || name == "." || name == ".." ? "_" : name;
}

// A module of our writer with some of its fields overwritten.
std::vector<unsigned char> DamagedModule(FuzzInput &in)
{
    uint8_t flags = in.Byte();
    MODULE_REQUEST request;
    request.hasVersion = !(flags & 1);
    request.otherResourceOnly = flags & 2;
    request.pe32plus = flags & 4;
    request.ownProductVersion = flags & 8;
    for (uint16_t &part : request.v)
        part = static_cast<uint16_t>(in.Number(2));
    ModuleLayout layout;
    std::vector<unsigned char> image;
    if (flags & 0x40) {
        // Resources as real files show them: several languages, IDs other
        // than 1, other types first, version blocks cut short.
        std::vector<ResourceEntry> entries;
        for (int n = 1 + in.Byte() % 3; n > 0; --n) {
            uint8_t shape = in.Byte();
            ResourceEntry entry;
            entry.type = shape & 1 ? 16 : (shape & 2 ? 6 : in.Byte());
            entry.id = shape & 4 ? 1 : in.Byte();
            entry.language = static_cast<uint16_t>(in.Number(2));
            entry.data = VersionResource(request.v);
            if (shape & 8)
                entry.data.resize(in.Number(2) % (entry.data.size() + 1));
            entries.push_back(entry);
        }
        image = MakeModuleWithResources(entries, request.pe32plus, &layout);
    } else
        image = MakeModule(request, &layout);
    const size_t fields[] = {layout.peHeader, layout.optionalHeader, layout.sectionTable,
                             layout.resourceSectionHeader, layout.resourceSection,
                             layout.resourceDirectory, layout.versionDataEntry, layout.versionBlock,
                             layout.fixedFileInfo};
    for (int damage = (flags >> 4) % 4; damage > 0; --damage) {
        size_t field = fields[in.Byte() % (sizeof(fields) / sizeof(fields[0]))];
        size_t at = field + static_cast<int8_t>(in.Byte());
        int width = 1 + in.Byte() % 4;
        uint32_t value = in.Number(width);
        for (int i = 0; i < width; ++i)
            if (field != 0 && at + i < image.size())
                image[at + i] = static_cast<unsigned char>(value >> (8 * i));
    }
    return image;
}

void PlaceEntries(FuzzInput &in)
{
    static const char *const kFolders[] = {"a", "b", "A"};
    for (int count = in.Byte() % 5; count > 0; --count) {
        // 0: the system directory; 1: the driver directory; 2 to 5: that
        // many folders below it.
        uint8_t kind = in.Byte(), where = in.Byte() % 6;
        std::string folder = FuzzRoot() + "/windows/system32";
        if (where >= 1)
            folder += DriverFolders().back();
        for (int depth = 2; depth <= where; ++depth) {
            folder += std::string("/") + kFolders[in.Byte() % 3];
            mkdir(folder.c_str(), 0755);
        }
        std::string path = folder + "/" + EntryName(in);
        if (kind % 3 == 2) {
            mkdir(path.c_str(), 0755);
            continue;
        }
        std::vector<unsigned char> bytes;
        if (kind % 3 == 1)
            bytes = DamagedModule(in);
        else {
            std::string raw = in.Text(4096);
            bytes.assign(raw.begin(), raw.end());
        }
        if (FILE *file = fopen(path.c_str(), "wb")) {
            if (!bytes.empty())
                fwrite(bytes.data(), 1, bytes.size(), file);
            fclose(file);
        }
    }
}


// A size argument of GetResDLLName: its pointer and buffer, each may be null.
struct SizeArgument {
    bool pointer, buffer;
    LONG value;
};

SizeArgument ChooseSize(FuzzInput &in, LONG needed)
{
    uint8_t choice = in.Byte();
    uint32_t number = in.Number(2);
    SizeArgument a = {(choice & 7) != 0, (choice & 8) == 0, 0};
    switch (choice & 7) {
    case 2: a.value = -1; break;
    case 3: a.value = -static_cast<LONG>(number) - 1; break;
    case 4: a.value = needed - 1; break;
    case 5: a.value = needed; break;
    case 6: a.value = needed + 1; break;
    case 7: a.value = number % 600; break;
    default: break;
    }
    return a;
}

// One module's part of GetResDLLName: what may have happened to its buffer
// and size. needed is the size of the module's path; returns whether the
// call goes on past this part.
bool CheckPart(const SizeArgument &a, GuardedBuffer &buffer, GuardedLong &size, LONG needed,
               const char *path, bool ok, DWORD error, bool reached)
{
    Check(buffer.GuardsIntact() && size.GuardsIntact(), "no write outside the caller's buffers");
    if (!reached || !a.pointer) {
        Check(buffer.UntouchedFrom(0) && size.Value() == (a.pointer ? a.value : kUntouchedSize),
              "a part not reached, or without a size, writes nothing");
        return true;
    }
    if (a.buffer && a.value != 0) {
        if (a.value < needed) {
            Check(!ok && error == ERROR_INSUFFICIENT_BUFFER && size.Value() == a.value &&
                      buffer.UntouchedFrom(0),
                  "a buffer too small: insufficient buffer, nothing written");
            return false;
        }
        Check(size.Value() == needed && memcmp(buffer.Data(), path, needed) == 0 &&
                  buffer.UntouchedFrom(needed),
              "a big enough buffer gets the path and its size");
        return true;
    }
    Check(size.Value() == needed && buffer.UntouchedFrom(0), "a size query gets the size");
    return true;
}

// What GetPrinterDB answered.
struct LOOKUP_ANSWER {
    BOOL found;
    DWORD error;
};

// What GetResDLLName's size query answered: the sizes it wrote, or
// kUntouchedSize.
struct SIZE_ANSWER {
    BOOL queried;
    DWORD error;
    LONG loadNeeded, resNeeded;
    bool mainFound; // the main module's size was written
};

// GetPrinterDB, into the record framed by frame: what it answered.
LOOKUP_ANSWER CheckRecordLookup(const std::string &model, bool family9x, GuardedBuffer &frame)
{
    PRINTERDB_RECORD *record = reinterpret_cast<PRINTERDB_RECORD *>(frame.Data());
    SetLastError(kUntouchedError);
    const BOOL found = GetPrinterDB(model.c_str(), record);
    const DWORD foundError = GetLastError();
    Check(frame.GuardsIntact(), "GetPrinterDB writes only the record");
    const bool named = model.c_str()[0] != '\0';
    if (!named)
        Check(!found && foundError == ERROR_INVALID_ADDRESS && frame.UntouchedFrom(0),
              "no model name: invalid address, record untouched");
    else if (!found)
        Check(foundError == ERROR_DLL_NOT_FOUND || foundError == ERROR_INVALID_DLL, "a lookup's failure");
    else {
        Check(foundError == ERROR_SUCCESS, "a lookup's success");
        Check(strnlen(record->LoadDLL, MAX_PATH) < MAX_PATH && strnlen(record->ResDLL, MAX_PATH) < MAX_PATH,
              "paths end inside their fields");
        for (char c : record->ModelName)
            Check(c == '\0', "ModelName stays empty");
        // Either the system directory's copy, named as the database names it,
        // or (NT family only) a copy of that name in the driver tree.
        char loadName[MAX_PATH], resName[MAX_PATH];
        GetPrivateProfileStringA(model.c_str(), "LoadDLL", "", loadName, MAX_PATH, "C:\\windows\\quvdb.ini");
        GetPrivateProfileStringA(model.c_str(), "ResDLL", "", resName, MAX_PATH, "C:\\windows\\quvdb.ini");
        for (auto [path, name] : {std::pair<const char *, const char *>(record->LoadDLL, loadName),
                                  std::pair<const char *, const char *>(record->ResDLL, resName)}) {
            const bool inSystem = std::string(path) == std::string(kSystem) + name;
            const char *last = strrchr(path, '\\');
            const bool inTree =
                StartsWith(path, Drivers().c_str()) && last != NULL && lstrcmpiA(last + 1, name) == 0;
            Check(inSystem || (!family9x && inTree), "a copy where the search looks, of the name given");
        }
    }
    return LOOKUP_ANSWER{found, foundError};
}

// GetResDLLName's size query must give the same answer as the lookup.
SIZE_ANSWER CheckSizeQuery(const std::string &model, const PRINTERDB_RECORD *record,
                           const LOOKUP_ANSWER &lookup)
{
    const BOOL found = lookup.found;
    const DWORD foundError = lookup.error;
    GuardedLong loadNeeded(kUntouchedSize), resNeeded(kUntouchedSize);
    SetLastError(kUntouchedError);
    const BOOL queried = GetResDLLName(model.c_str(), NULL, loadNeeded.Pointer(), NULL, resNeeded.Pointer());
    const DWORD queryError = GetLastError();
    Check(queried == found && queryError == foundError, "both lookups agree");
    const bool mainFound = loadNeeded.Value() != kUntouchedSize;
    if (queried)
        Check(loadNeeded.Value() == static_cast<LONG>(strlen(record->LoadDLL) + 1) &&
                  resNeeded.Value() == static_cast<LONG>(strlen(record->ResDLL) + 1),
              "the sizes of the paths GetPrinterDB gives");
    else if (mainFound)
        Check(queryError == ERROR_DLL_NOT_FOUND && record->ResDLL[0] == '\0' &&
                  loadNeeded.Value() == static_cast<LONG>(strlen(record->LoadDLL) + 1) &&
                  resNeeded.Value() == kUntouchedSize,
              "only the resource module missing: the main module's size alone");
    else
        Check(resNeeded.Value() == kUntouchedSize, "the main module failed: nothing written");
    return SIZE_ANSWER{queried, queryError, loadNeeded.Value(), resNeeded.Value(), mainFound};
}

// And a call with chosen sizes and buffers.
void CheckChosenSizes(FuzzInput &in, const std::string &model, const PRINTERDB_RECORD *record,
                      const SIZE_ANSWER &sizes)
{
    const bool named = model.c_str()[0] != '\0';
    const BOOL queried = sizes.queried;
    const DWORD queryError = sizes.error;
    const bool mainFound = sizes.mainFound;
    const LONG loadSize = mainFound ? sizes.loadNeeded : MAX_PATH;
    const LONG resSize = queried ? sizes.resNeeded : MAX_PATH;
    SizeArgument load = ChooseSize(in, loadSize), res = ChooseSize(in, resSize);
    GuardedBuffer loadBuffer(load.value > 0 ? load.value : 0), resBuffer(res.value > 0 ? res.value : 0);
    GuardedLong loadValue(load.pointer ? load.value : kUntouchedSize),
        resValue(res.pointer ? res.value : kUntouchedSize);
    SetLastError(kUntouchedError);
    const BOOL named2 = GetResDLLName(model.c_str(), load.buffer ? loadBuffer.Data() : NULL,
                                      load.pointer ? loadValue.Pointer() : NULL,
                                      res.buffer ? resBuffer.Data() : NULL, res.pointer ? resValue.Pointer() : NULL);
    const DWORD error = GetLastError();
    // The main module's part runs first; a buffer too small ends the call.
    const bool afterLoad = CheckPart(load, loadBuffer, loadValue, loadSize, record->LoadDLL, named2, error,
                                     mainFound);
    const bool afterRes = CheckPart(res, resBuffer, resValue, resSize, record->ResDLL, named2, error,
                                    mainFound && afterLoad && queried);
    if (!named)
        Check(!named2 && error == ERROR_INVALID_ADDRESS, "no model name: invalid address");
    else if (!mainFound || (afterLoad && !queried))
        Check(!named2 && error == queryError, "the size query's failure again");
    else if (afterLoad && afterRes)
        Check(named2 && error == ERROR_SUCCESS, "both parts done: success");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const bool family9x = in.Byte() & 1;
    setenv("QUVDB_HOST_PLATFORM", family9x ? "9x" : "nt", 1);
    const std::string model = in.Text(40);
    const std::string database = in.Text(4096);
    FuzzWrite("/windows/quvdb.ini", database.data(), database.size());
    ResetTree();
    PlaceEntries(in);

    GuardedBuffer frame(sizeof(PRINTERDB_RECORD));
    const PRINTERDB_RECORD *record = reinterpret_cast<const PRINTERDB_RECORD *>(frame.Data());
    const LOOKUP_ANSWER lookup = CheckRecordLookup(model, family9x, frame);
    const SIZE_ANSWER sizes = CheckSizeQuery(model, record, lookup);
    CheckChosenSizes(in, model, record, sizes);

    Check(HostOutstandingGlobalBlocks() == 0, "global blocks released");
    Check(HostOpenSearchHandles() == 0, "search handles closed");
    return 0;
}
