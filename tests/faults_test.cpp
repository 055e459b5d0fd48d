// Every platform call of the library failing in turn. For every export and
// each of its paths (a table of scenarios), the nth call of one platform
// function fails, once or from then on, for n = 1, 2, ... until a run in
// which no fault fired. After each run nothing is left open, and the result,
// the last-error code and the caller's buffers are what the library's rules
// give for the calls that failed; those are worked out below from the
// database and the installed copies, not from the library.
#include "support.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// ---- the fixture ----

struct Model {
    // These fields point to text the Model does not own, so the strings behind them must outlive
    // it: literals for kModels, the static names for LargeDatabase.
    const char *name;
    const char *load, *res, *version; // NULL: the key is absent
    DWORD packed;                     // the version text packed
};
// The rows differ in what the installed copies make of them. Old asks for 0x01020000 where
// QTMAIN.DLL carries 0x01010200, so its main module is found but refused; QTNONE.DLL is installed
// nowhere. The enumerations are expected to return the models in this order.
const Model kModels[] = {
    {"Good", "QTMAIN.DLL", "QTRES.DLL", "1.1.2.0", 0x01010200},
    {"Tree", "QTTREE.DLL", "QTPLAIN.DLL", "1.2.0.0", 0x01020000}, // main module in the driver tree
    {"Old", "QTMAIN.DLL", "QTRES.DLL", "1.2.0.0", 0x01020000},
    {"NoMain", "QTNONE.DLL", "QTRES.DLL", "1.0", 0x0100},
    {"NoRes", "QTMAIN.DLL", "QTNONE.DLL", "1.0", 0x0100},
    {"LacksRes", "QTMAIN.DLL", NULL, "1.0", 0x0100},
};

// One installed copy per module name, so a copy not taken is a module not found.
struct Copy {
    std::string path;
    // When false, the module has no version resource, and Locate compares 0 with the required
    // version whatever packed holds.
    bool versioned;
    DWORD packed;
};
// This table must agree with InstallCopies file by file, because the expected results are worked
// out from it and not from the disk. Versioned(1, 1, 2, 0) there is 0x01010200 here.
std::vector<Copy> Copies()
{
    return {
        {InSystem("QTMAIN.DLL"), true, 0x01010200},
        {InSystem("QTRES.DLL"), true, 0x01010200},
        {InSystem("QTPLAIN.DLL"), false, 0},
        {InTree("qt\\QTTREE.DLL"), true, 0x01020000},
    };
}

void InstallCopies()
{
    WriteModule(InSystem("QTMAIN.DLL"), Versioned(1, 1, 2, 0));
    WriteModule(InSystem("QTRES.DLL"), Versioned(1, 1, 2, 0));
    WriteModule(InSystem("QTPLAIN.DLL"), Unversioned());
    WriteModule(InTree("qt\\QTTREE.DLL"), Versioned(1, 2, 0, 0));
}

// A NULL field writes no line at all, which is how a model comes to lack a key; an enumeration is
// still expected to list it.
std::string DatabaseText(const std::vector<Model> &models)
{
    std::string text;
    for (const Model &m : models) {
        text += std::string("[") + m.name + "]\n";
        if (m.load)
            text += std::string("LoadDLL=") + m.load + "\n";
        if (m.res)
            text += std::string("ResDLL=") + m.res + "\n";
        if (m.version)
            text += std::string("Version=") + m.version + "\n";
    }
    return text;
}

std::vector<Model> SmallDatabase() { return std::vector<Model>(std::begin(kModels), std::end(kModels)); }

// Names enough for the section list to need a second, larger block.
std::vector<Model> LargeDatabase()
{
    // The strings are static because the returned models keep only pointers to their characters;
    // with a local vector those pointers would dangle as soon as the function returned.
    static std::vector<std::string> names;
    if (names.empty())
        for (int i = 0; i < 70; ++i) {
            char name[32];
            // 23 fixed characters and 8 digits make 31, so the terminator just fills the 32 bytes.
            // The 70 names with a terminator each come to 2240 bytes.
            snprintf(name, sizeof(name), "Model-with-a-long-name-%08d", i); // 31 characters
            names.push_back(name);
        }
    std::vector<Model> models;
    // The pointers are taken only after the vector is complete, since a later push_back could move
    // the strings and leave earlier pointers stale.
    for (const std::string &name : names)
        models.push_back(Model{name.c_str(), "QTMAIN.DLL", NULL, "2", 2});
    return models;
}

// Case is ignored because Windows file names and profile section names do not distinguish it, so a
// logged path may differ in case from the one built here.
bool SameText(const std::string &a, const std::string &b) { return lstrcmpiA(a.c_str(), b.c_str()) == 0; }

std::string Hex(DWORD value)
{
    char text[16];
    snprintf(text, sizeof(text), "%08lx", static_cast<unsigned long>(value));
    return text;
}

// ---- what failed, and what the library's rules make of it ----

// A failed call, with the number of module searches begun by then (each
// search starts with GetSystemDirectoryA, the failed call included) and the
// copy whose version was being read (the path of the last
// GetFileVersionInfoSizeA before it): one search reads the copies of both
// modules, and a version block's allocation and query name no path.
struct Fault {
    PlatformCall call;
    int searches;
    std::string copy;
};

std::vector<Fault> FaultsIn(const std::vector<PlatformCall> &calls)
{
    std::vector<Fault> faults;
    int searches = 0;
    std::string copy;
    for (const PlatformCall &call : calls) {
        if (call.function == "GetSystemDirectoryA")
            ++searches;
        if (call.function == "GetFileVersionInfoSizeA")
            copy = call.subject;
        if (call.failed)
            faults.push_back(Fault{call, searches, copy});
    }
    return faults;
}

// The entries of each folder of the tree in the order its listing gives
// them, from a run without faults (each FindNextFileA is passed the entry
// before it).
struct NoCase {
    // Folder keys compare without case, in line with SameText, so a folder logged in two spellings
    // shares one listing.
    bool operator()(const std::string &a, const std::string &b) const
    {
        return lstrcmpiA(a.c_str(), b.c_str()) < 0;
    }
};
typedef std::map<std::string, std::vector<std::string>, NoCase> Listings;

// Rebuilds each folder's order from the details of its FindNextFileA calls. The log must come from
// a run without faults, since a failure would cut a listing short.
Listings ListingsIn(const std::vector<PlatformCall> &calls)
{
    Listings listings;
    for (const PlatformCall &call : calls) {
        if (call.function != "FindNextFileA")
            continue;
        std::vector<std::string> &entries = listings[call.subject];
        // A run that searches more than once can walk the same folder again, so an entry already
        // recorded is skipped and keeps its first position.
        bool known = false;
        for (const std::string &entry : entries)
            known = known || entry == call.detail;
        if (!known)
            entries.push_back(call.detail);
    }
    return listings;
}

struct Rules {
    std::vector<Fault> faults;
    Listings listings;
    bool platform9x;

    // A failed call of function during search number searches (with its
    // subject, when one is given).
    bool Failed(const char *function, int searches, const std::string *subject = NULL) const
    {
        for (const Fault &f : faults)
            if (f.call.function == function && f.searches == searches &&
                (subject == NULL || SameText(f.call.subject, *subject)))
                return true;
        return false;
    }
    // A failed call of function while the version of the copy at path was read.
    bool FailedReading(const char *function, int searches, const std::string &path) const
    {
        for (const Fault &f : faults)
            if (f.call.function == function && f.searches == searches && SameText(f.copy, path))
                return true;
        return false;
    }

    // Gives an entry's rank in its folder's listing. A name the listing lacks fails the test,
    // because a comparison with the -1 returned for it would prove nothing about the order.
    int Position(const std::string &folder, const std::string &entry) const
    {
        auto listing = listings.find(folder);
        if (listing != listings.end())
            for (size_t i = 0; i < listing->second.size(); ++i)
                if (SameText(listing->second[i], entry))
                    return static_cast<int>(i);
        ADD_FAILURE() << entry << " is not in the listing of " << folder;
        return -1;
    }

    // Whether the walk of the tree reaches the copy at path: every folder on
    // the way is listed, and no listing ends before the entry on the way.
    bool TreeReaches(const std::string &path, int searches) const
    {
        // The path must lie below the driver directory, as the prefix is cut off by length alone.
        // For qt\QTTREE.DLL the first round checks the entry qt in the driver directory, the
        // second QTTREE.DLL in its qt folder.
        std::string folder = DriverDirectory();
        std::string rest = path.substr(folder.size() + 1);
        for (;;) {
            size_t cut = rest.find('\\');
            std::string entry = rest.substr(0, cut);
            // A listing is opened with a pattern but continued under the bare folder name, so the
            // two kinds of fault are matched against different subjects.
            std::string pattern = folder + "\\*";
            if (Failed("FindFirstFileA", searches, &pattern))
                return false;
            // A failed FindNextFileA still leaves the entry it was passed as seen. With the order
            // ".", "..", "qt", a failure after ".." (1 < 2) hides qt, but one after qt (2 < 2 is
            // false) does not. This is why the comparison is strict.
            for (const Fault &f : faults)
                if (f.call.function == "FindNextFileA" && f.searches == searches &&
                    SameText(f.call.subject, folder) &&
                    Position(folder, f.call.detail) < Position(folder, entry))
                    return false;
            if (cut == std::string::npos)
                return true;
            folder += "\\" + entry;
            rest = rest.substr(cut + 1);
        }
    }

    // One module of a search: the error, and the name buffer afterwards.
    std::pair<DWORD, std::string> Locate(const std::string &name, DWORD required, int searches) const
    {
        if (Failed("GetSystemDirectoryA", searches))
            return {ERROR_DLL_NOT_FOUND, name}; // the name stays as it was
        bool treeSearched = !platform9x || Failed("GetVersionExA", searches);
        for (const Copy &copy : Copies()) {
            std::string file = copy.path.substr(copy.path.rfind('\\') + 1);
            if (!SameText(file, name))
                continue;
            bool inSystem = SameText(copy.path, InSystem(name));
            bool reached = inSystem ? !Failed("FindFirstFileA", searches, &copy.path)
                                    : treeSearched && !Failed("GetPrinterDriverDirectoryA", searches) &&
                                          TreeReaches(copy.path, searches);
            if (!reached)
                break;
            DWORD packed = 0; // a copy without a version resource is taken by its time
            // A copy whose layout cannot be read is taken as one without.
            bool layoutRead = !Failed("CreateFileA", searches, &copy.path) &&
                              !Failed("ReadFile", searches, &copy.path);
            if (copy.versioned && layoutRead && !Failed("GetFileVersionInfoSizeA", searches, &copy.path)) {
                if (FailedReading("GlobalAlloc", searches, copy.path) ||
                    Failed("GetFileVersionInfoA", searches, &copy.path) ||
                    FailedReading("VerQueryValueA", searches, copy.path))
                    break; // the version block cannot be had: the copy is not taken
                packed = copy.packed;
            }
            return {packed >= required ? ERROR_SUCCESS : static_cast<DWORD>(ERROR_INVALID_DLL), copy.path};
        }
        return {ERROR_DLL_NOT_FOUND, ""};
    }

    // ReadModelSection, its profile reads made after search number searches.
    struct Section {
        bool ok;
        std::string load, res;
        DWORD version;
    };
    // Reads the keys in the order LoadDLL, ResDLL, Version and stops at the first empty one. What
    // was read before the stop stays in the result, because GetPrinterDB leaves it in the caller's
    // record.
    Section Read(const std::string &model, int searches, const std::vector<Model> &database) const
    {
        Section section = {false, "", "", 0};
        const Model *m = NULL;
        for (const Model &candidate : database)
            if (SameText(candidate.name, model))
                m = &candidate;
        const char *values[3] = {m ? m->load : NULL, m ? m->res : NULL, m ? m->version : NULL};
        const char *keys[3] = {"LoadDLL", "ResDLL", "Version"};
        std::string read[3];
        for (int k = 0; k < 3; ++k) {
            bool failed = false;
            // The search count tells apart reads of the same key made at different times: when
            // GetResDLLName reads the section again after a search, a fault in the first reading
            // must not count for the second.
            for (const Fault &f : faults)
                failed = failed || (f.call.function == "GetPrivateProfileStringA" && f.searches == searches &&
                                    SameText(f.call.subject, model) && f.call.detail == keys[k]);
            read[k] = failed || values[k] == NULL ? "" : values[k];
            if (k == 0)
                section.load = read[0];
            if (k == 1)
                section.res = read[1];
            // For LacksRes this returns load "QTMAIN.DLL", an empty res, version 0 and ok false. A
            // failed read of ResDLL in Good gives the same.
            if (read[k].empty())
                return section; // a key that reads as empty fails the section
        }
        section.ok = true;
        // Reached only when all three keys had text, so m cannot be NULL here.
        section.version = m->packed;
        return section;
    }
};

// ---- outcomes, as text, of the calls and of the rules ----

const unsigned char kMark = 0x5A;

// Tells whether each byte still has the fill value. Buffers are filled before a call, so one stray
// write changes the outcome text and shows up in the comparison.
bool Untouched(const void *bytes, size_t size, unsigned char mark)
{
    for (size_t i = 0; i < size; ++i)
        if (static_cast<const unsigned char *>(bytes)[i] != mark)
            return false;
    return true;
}

std::string RecordText(const std::string &name, const std::string &load, const std::string &res, DWORD version)
{
    return name + "|" + load + "|" + res + "|" + Hex(version);
}

std::string RecordText(const PRINTERDB_RECORD &r)
{
    // Tested first, as a record still full of marks has no terminators and its text would be
    // meaningless.
    if (Untouched(&r, sizeof(r), kMark))
        return "untouched";
    // strnlen keeps the reading inside each field even if the library left one without a
    // terminator.
    return RecordText(std::string(r.ModelName, strnlen(r.ModelName, sizeof(r.ModelName))),
                      std::string(r.LoadDLL, strnlen(r.LoadDLL, sizeof(r.LoadDLL))),
                      std::string(r.ResDLL, strnlen(r.ResDLL, sizeof(r.ResDLL))), r.Version);
}

std::string Head(BOOL ok, DWORD error) { return "ok=" + std::to_string(ok) + " error=" + std::to_string(error); }

// EnumPrinterDB over capacity records (or none).
std::string CallEnumPrinterDB(bool withRecords, LONG capacity)
{
    // At least one record is allocated, so a capacity of -1 still passes a valid pointer and tests
    // how the library treats the number rather than a NULL buffer.
    std::vector<PRINTERDB_RECORD> records(capacity > 0 ? capacity : 1);
    memset(records.data(), kMark, records.size() * sizeof(PRINTERDB_RECORD));
    LONG count = capacity;
    // A value the library is not expected to set, so a call that leaves the last error alone can
    // be told from one that sets ERROR_SUCCESS.
    SetLastError(0xDEAD);
    BOOL ok = EnumPrinterDB(withRecords ? records.data() : NULL, &count);
    std::string text = Head(ok, GetLastError()) + " count=" + std::to_string(count);
    if (withRecords)
        for (LONG i = 0; i < capacity; ++i)
            text += " " + RecordText(records[i]);
    return text;
}

// EnumPrinterModel into a buffer of size bytes (or none).
std::string CallEnumPrinterModel(bool withList, LONG size)
{
    // The 16 extra bytes lie beyond the size the library is told, so a write past the end changes
    // a '#' there. They also give a negative size a real buffer.
    std::vector<char> list((size > 0 ? size : 0) + 16, '#');
    SetLastError(0xDEAD);
    LONG given = size;
    DWORD result = EnumPrinterModel(withList ? list.data() : NULL, &given);
    std::string text = "result=" + std::to_string(result) + " error=" + std::to_string(GetLastError()) +
                       " size=" + std::to_string(given);
    if (withList) {
        size_t end = strnlen(list.data(), list.size());
        // Everything after the terminator must still be '#'. Text without a terminator, or bytes
        // written behind it, adds "and more" to the outcome, which no expected text contains.
        bool guard = end < list.size() && Untouched(list.data() + end + 1, list.size() - end - 1, '#');
        text += Untouched(list.data(), list.size(), '#')
                    ? " list untouched"
                    : " list=\"" + std::string(list.data(), end) + "\"" + (guard ? "" : " and more");
    }
    return text;
}

// The expected results of both enumerations. They read the same list and need the same record
// block, so the failures are judged in one place; what remains of the caller's data differs
// between the two.
struct EnumRules {
    std::vector<Model> database; // empty: no database file
    // Only a reference, so the Rules must outlive this object; the scenarios build it and use it
    // within a single expression.
    const Rules &rules;

    // The list cannot be read (no file, a list block or its read failing), or
    // the record block cannot be had.
    bool ListFails() const
    {
        if (database.empty())
            return true;
        // A profile read logged without a subject is one of the section list and not of a key. A
        // GlobalAlloc is told apart by its size: one that is not the record block's counts as a
        // list block.
        for (const Fault &f : rules.faults)
            if ((f.call.function == "GetPrivateProfileStringA" && f.call.subject.empty()) ||
                (f.call.function == "GlobalAlloc" && f.call.subject != RecordBlockSize()))
                return true;
        return false;
    }
    bool RecordsFail() const
    {
        for (const Fault &f : rules.faults)
            if (f.call.function == "GlobalAlloc" && f.call.subject == RecordBlockSize())
                return true;
        return false;
    }
    // The log gives the size of a GlobalAlloc as decimal text, so the block's size is put in the
    // same form to be compared.
    std::string RecordBlockSize() const { return std::to_string(database.size() * sizeof(PRINTERDB_RECORD)); }

    // The record the filling walk makes of a model: a key whose read failed is empty.
    std::string Record(const Model &m) const
    {
        std::string values[3] = {m.load ? m.load : "", m.res ? m.res : "", m.version ? m.version : ""};
        const char *keys[3] = {"LoadDLL", "ResDLL", "Version"};
        // Unlike in Read, a failed key does not stop the others or fail the call: the field is
        // left empty, or the version 0, and the enumeration still succeeds.
        for (const Fault &f : rules.faults)
            for (int k = 0; k < 3; ++k)
                if (f.call.function == "GetPrivateProfileStringA" && f.call.subject == m.name &&
                    f.call.detail == keys[k])
                    values[k] = "";
        return RecordText(m.name, values[0], values[1], values[2].empty() ? 0 : m.packed);
    }

    std::string EnumPrinterDB(bool withRecords, LONG capacity) const
    {
        LONG n = static_cast<LONG>(database.size());
        std::string untouched;
        if (withRecords)
            for (LONG i = 0; i < capacity; ++i)
                untouched += " untouched";
        // The order of these tests is part of the rules. A list that fails gives count 0, whereas
        // a record block that fails comes after the counting, so the count is already the number
        // of models.
        if (ListFails())
            return Head(FALSE, ERROR_OUTOFMEMORY) + " count=0" + untouched;
        if (RecordsFail())
            return Head(FALSE, ERROR_OUTOFMEMORY) + " count=" + std::to_string(n) + untouched;
        if (!withRecords || capacity == 0)
            return Head(TRUE, ERROR_SUCCESS) + " count=" + std::to_string(n) + untouched;
        // A negative capacity ends here too: -1 is below the 6 models, so the error is
        // ERROR_INSUFFICIENT_BUFFER and the count becomes 6.
        if (capacity < n)
            return Head(FALSE, ERROR_INSUFFICIENT_BUFFER) + " count=" + std::to_string(n) + untouched;
        std::string text = Head(TRUE, ERROR_SUCCESS) + " count=" + std::to_string(n);
        // Records beyond the last model must keep their fill: with 8 records for 6 models, the
        // last two are expected untouched.
        for (LONG i = 0; i < capacity; ++i)
            text += " " + (i < n ? Record(database[i]) : "untouched");
        return text;
    }

    std::string EnumPrinterModel(bool withList, LONG size) const
    {
        // The list part is dropped when no list was passed, matching CallEnumPrinterModel, so the
        // returns below need not tell the two cases apart.
        auto text = [&](DWORD result, DWORD error, LONG written, const std::string &list) {
            return "result=" + std::to_string(result) + " error=" + std::to_string(error) +
                   " size=" + std::to_string(written) + (withList ? " " + list : "");
        };
        if (ListFails())
            return text(0, ERROR_OUTOFMEMORY, 0, "list untouched");
        // Once the models are counted, a given list is emptied.
        std::string emptied = size > 0 ? "list=\"\"" : "list untouched";
        // Here the size goes back to 0 even though the models were counted, whereas EnumPrinterDB
        // reports the count for the same failure.
        if (RecordsFail())
            return text(0, ERROR_OUTOFMEMORY, 0, emptied);
        std::string joined;
        for (size_t i = 0; i < database.size(); ++i)
            joined += (i > 0 ? "," : "") + std::string(database[i].name);
        // Commas stand between names and one byte is added for the terminator. The six small names
        // have 30 characters, so with 5 commas the total is 36; the 70 long ones need 2240 and fit
        // the 4096 bytes given.
        LONG total = static_cast<LONG>(joined.size() + 1);
        DWORD n = static_cast<DWORD>(database.size());
        if (!withList || size == 0)
            return text(n, ERROR_SUCCESS, total, emptied);
        // The needed total is reported but the result is 0, and the list was already emptied. A
        // size of -1 also ends here, with the list untouched because it was not above 0.
        if (size < total)
            return text(0, ERROR_INSUFFICIENT_BUFFER, total, emptied);
        return text(n, ERROR_SUCCESS, total, "list=\"" + joined + "\"");
    }
};

std::string CallGetPrinterDB(const char *model)
{
    RECORD_LOOKUP lookup = LookUpRecord(model, kMark);
    const PRINTERDB_RECORD &record = lookup.record;
    std::string text = Head(lookup.ok, lookup.error);
    if (Untouched(&record, sizeof(record), kMark))
        return text + " record untouched";
    bool nameEmpty = Untouched(record.ModelName, sizeof(record.ModelName), 0);
    return text + " " + RecordText(nameEmpty ? "" : "(a name)", record.LoadDLL, record.ResDLL, record.Version);
}

std::string ExpectGetPrinterDB(const Rules &rules, const char *model)
{
    if (model == NULL || model[0] == '\0')
        return Head(FALSE, ERROR_INVALID_ADDRESS) + " record untouched";
    Rules::Section s = rules.Read(model, 0, SmallDatabase());
    if (!s.ok)
        return Head(FALSE, ERROR_DLL_NOT_FOUND) + " " + RecordText("", s.load, s.res, 0);
    // One search for both modules; the resource module is taken only after
    // the main module.
    auto load = rules.Locate(s.load, s.version, 1);
    if (load.first != ERROR_SUCCESS)
        return Head(FALSE, load.first) + " " + RecordText("", load.second, s.res, s.version);
    auto res = rules.Locate(s.res, 0, 1);
    return Head(res.first == ERROR_SUCCESS, res.first) + " " + RecordText("", load.second, res.second, s.version);
}

// GetResDLLName with buffers of the given sizes; a size below 0 means no
// size pointer, a buffer of 0 bytes no buffer.
struct ResCall {
    const char *model;
    size_t loadBuffer, resBuffer;
    LONG loadSize, resSize; // -1000: no size pointer
};
// Only this exact value stands for a NULL size pointer. Other negative numbers, such as the -5 in
// one scenario, are passed on as sizes.
const LONG kNoSize = -1000;

std::string BufferText(const std::vector<char> &buffer, size_t size)
{
    if (size == 0)
        return "none";
    if (Untouched(buffer.data(), buffer.size(), '#'))
        return "untouched";
    size_t end = strnlen(buffer.data(), buffer.size());
    bool guard = end < buffer.size() && Untouched(buffer.data() + end + 1, buffer.size() - end - 1, '#');
    return "\"" + std::string(buffer.data(), end) + "\"" + (guard ? "" : " and more");
}

std::string ResText(BOOL ok, DWORD error, const ResCall &c, LONG loadSize, LONG resSize,
                    const std::string &load, const std::string &res)
{
    return Head(ok, error) + " loadSize=" + (c.loadSize == kNoSize ? "-" : std::to_string(loadSize)) +
           " resSize=" + (c.resSize == kNoSize ? "-" : std::to_string(resSize)) + " load=" + load + " res=" + res;
}

std::string CallGetResDLLName(const ResCall &c)
{
    std::vector<char> load(c.loadBuffer + 16, '#'), res(c.resBuffer + 16, '#');
    LONG loadSize = c.loadSize, resSize = c.resSize;
    SetLastError(0xDEAD);
    BOOL ok = GetResDLLName(c.model, c.loadBuffer ? load.data() : NULL, c.loadSize == kNoSize ? NULL : &loadSize,
                            c.resBuffer ? res.data() : NULL, c.resSize == kNoSize ? NULL : &resSize);
    // Kept at once, before building the outcome text can make calls that change the last error.
    DWORD error = GetLastError();
    return ResText(ok, error, c, loadSize, resSize, BufferText(load, c.loadBuffer), BufferText(res, c.resBuffer));
}

std::string ExpectGetResDLLName(const Rules &rules, const ResCall &c)
{
    LONG loadSize = c.loadSize, resSize = c.resSize;
    std::string loadText = c.loadBuffer ? "untouched" : "none", resText = c.resBuffer ? "untouched" : "none";
    auto fail = [&](DWORD error) { return ResText(FALSE, error, c, loadSize, resSize, loadText, resText); };
    if (c.model == NULL || c.model[0] == '\0')
        return fail(ERROR_INVALID_ADDRESS);
    // The section read once, one search for both modules, then each
    // module's part in turn: its path and the size protocol.
    Rules::Section s = rules.Read(c.model, 0, SmallDatabase());
    if (!s.ok)
        return fail(ERROR_DLL_NOT_FOUND);
    auto part = [&](bool main, size_t buffer, LONG *size, std::string *text) -> DWORD {
        auto found = rules.Locate(main ? s.load : s.res, main ? s.version : 0, 1);
        if (found.first != ERROR_SUCCESS)
            return found.first;
        LONG needed = static_cast<LONG>(found.second.size() + 1);
        if ((main ? c.loadSize : c.resSize) == kNoSize)
            return ERROR_SUCCESS;
        if (buffer == 0 || *size == 0) {
            *size = needed;
            return ERROR_SUCCESS;
        }
        if (*size < needed)
            return ERROR_INSUFFICIENT_BUFFER;
        *size = needed;
        *text = "\"" + found.second + "\"";
        return ERROR_SUCCESS;
    };
    DWORD error = part(true, c.loadBuffer, &loadSize, &loadText);
    if (error == ERROR_SUCCESS)
        error = part(false, c.resBuffer, &resSize, &resText);
    return ResText(error == ERROR_SUCCESS, error, c, loadSize, resSize, loadText, resText);
}

// GetPrinterModelName reads only the caller's record: no platform call of
// it can fail, and every run is the run without faults.
std::string CallGetPrinterModelName()
{
    void *slots[8] = {};
    // The call is expected to take its text from this slot, with 1 as the first member of the
    // source.
    slots[4] = const_cast<char *>("Laser");
    MODEL_SOURCE source = {1, {0, 0, 0}, slots};
    char name[8];
    memset(name, '#', sizeof(name));
    LONG length = -7;
    SetLastError(0xDEAD);
    BOOL ok = GetPrinterModelName(&source, name, sizeof(name), &length);
    return Head(ok, GetLastError()) + " length=" + std::to_string(length) + " name=" + std::string(name, sizeof(name));
}

// ---- the scenarios ----

struct Scenario {
    const char *what;
    const char *exportName;
    int database; // 0 none, 1 the small one, 2 the large one
    bool platform9x;
    std::function<std::string()> call;
    // Gives the text that call should return. It is used for the run without faults as well, with
    // an empty fault list, so both functions must build their text in the same format.
    std::function<std::string(const Rules &)> expect;
};

std::vector<Model> DatabaseOf(int which)
{
    return which == 1 ? SmallDatabase() : which == 2 ? LargeDatabase() : std::vector<Model>();
}

// The lambdas stored in a scenario copy their arguments, since they run after this function has
// returned. Neighbouring scenarios mostly share a database, which saves rewriting the file between
// them.
std::vector<Scenario> Scenarios()
{
    std::vector<Scenario> list;
    auto enumDB = [&](const char *what, int database, bool withRecords, LONG capacity) {
        list.push_back({what, "EnumPrinterDB", database, false,
                        [=] { return CallEnumPrinterDB(withRecords, capacity); },
                        [=](const Rules &r) { return EnumRules{DatabaseOf(database), r}.EnumPrinterDB(withRecords, capacity); }});
    };
    auto enumModel = [&](const char *what, int database, bool withList, LONG size) {
        list.push_back({what, "EnumPrinterModel", database, false,
                        [=] { return CallEnumPrinterModel(withList, size); },
                        [=](const Rules &r) { return EnumRules{DatabaseOf(database), r}.EnumPrinterModel(withList, size); }});
    };
    auto printerDB = [&](const char *what, const char *model, bool platform9x) {
        list.push_back({what, "GetPrinterDB", 1, platform9x, [=] { return CallGetPrinterDB(model); },
                        [=](const Rules &r) { return ExpectGetPrinterDB(r, model); }});
    };
    auto resName = [&](const char *what, ResCall c) {
        list.push_back({what, "GetResDLLName", 1, false, [=] { return CallGetResDLLName(c); },
                        [=](const Rules &r) { return ExpectGetResDLLName(r, c); }});
    };
    enumDB("records copied", 1, true, 8);
    enumDB("count query", 1, false, 0);
    enumDB("too few records", 1, true, 2);
    enumDB("a list of two blocks", 2, true, 72);
    enumDB("negative capacity", 1, true, -1);
    enumDB("no database", 0, true, 2);
    enumModel("list filled", 1, true, 200);
    enumModel("size query", 1, false, 0);
    enumModel("list too small", 1, true, 5);
    enumModel("a list of two blocks", 2, true, 4096);
    enumModel("negative size", 1, true, -1);
    enumModel("no database", 0, true, 200);
    printerDB("both modules in the system directory", "Good", false);
    printerDB("main module in the driver tree", "Tree", false);
    // Paired with the scenario before it: on Windows 9x the tree is not searched, so the same
    // model is not found unless GetVersionExA fails.
    printerDB("main module in the driver tree, Windows 9x", "Tree", true);
    printerDB("main module too old", "Old", false);
    printerDB("main module missing", "NoMain", false);
    printerDB("resource module missing", "NoRes", false);
    printerDB("section lacks ResDLL", "LacksRes", false);
    printerDB("no such section", "Missing", false);
    printerDB("no model name", "", false);
    // The path's length plus its terminator, computed at run time because the system directory is
    // not fixed. One less is the largest size that must be refused.
    const LONG mainNeeded = static_cast<LONG>(InSystem("QTMAIN.DLL").size() + 1);
    const LONG resNeeded = static_cast<LONG>(InSystem("QTRES.DLL").size() + 1);
    resName("both buffers filled", {"Good", 260, 260, 260, 260});
    resName("both sizes asked", {"Good", 0, 0, 0, 0});
    resName("no size pointers", {"Good", 260, 260, kNoSize, kNoSize});
    resName("main module in the driver tree", {"Tree", 260, 260, 260, 260});
    resName("main buffer one byte short", {"Good", 260, 260, mainNeeded - 1, 260});
    resName("resource buffer one byte short", {"Good", 260, 260, 260, resNeeded - 1});
    resName("negative sizes, no buffers", {"Good", 0, 0, -5, -5});
    resName("resource module missing", {"NoRes", 260, 260, 260, 260});
    resName("section lacks ResDLL", {"LacksRes", 260, 260, 260, 260});
    resName("main module too old", {"Old", 260, 260, 260, 260});
    resName("no model name", {NULL, 260, 260, 260, 260});
    // The expected error is still 0xDEAD, as success does not touch the last error here. The
    // length 5 leaves out the terminator, and the rest of the 8 bytes must be zero; the explicit
    // length keeps those zeros in the string.
    list.push_back({"a name copied", "GetPrinterModelName", 1, false, CallGetPrinterModelName,
                    [](const Rules &) { return Head(TRUE, 0xDEAD) + " length=5 name=" + std::string("Laser\0\0\0", 8); }});
    return list;
}

// Fault runs made, per export and platform function: transient, persistent.
typedef std::map<std::string, std::map<std::string, std::pair<int, int>>> Tally;

class FaultsInTurn : public TreeTest {};

TEST_F(FaultsInTurn, EveryPlatformCallFailingInTurn)
{
    InstallCopies();
    Tally tally;
    // Matches no database number, so the first scenario sets up its file whatever an earlier test
    // left.
    int written = -1;
    for (const Scenario &s : Scenarios()) {
        SCOPED_TRACE(std::string(s.exportName) + ", " + s.what);
        if (s.database != written) {
            if (s.database == 0)
                RemoveDatabase();
            else
                WriteDatabase(DatabaseText(DatabaseOf(s.database)));
            written = s.database;
        }
        ResetFaults();
        SetPlatform9x(s.platform9x);

        // A run without faults: the rules hold for it, and it gives the order
        // in which the tree's folders list their entries.
        FailCallAt("GlobalAlloc", 0, false);
        const std::string clean = s.call();
        // The listings from this run serve all fault runs of the scenario.
        Rules rules = {{}, ListingsIn(PlatformCalls()), s.platform9x};
        // Stops the test rather than going on, because each later comparison relies on this
        // outcome and on the rules holding for it.
        ASSERT_EQ(clean, s.expect(rules)) << "without faults";
        ExpectNothingLeft("without faults");

        for (int call = 0; call < FAULT_CALL_COUNT; ++call) {
            const char *function = FaultCallName(call);
            for (bool persistent : {false, true}) {
                int runs = 0;
                // Call n is reached as long as the calls before it went as in the clean run. If
                // that run calls a function 3 times, n = 1, 2 and 3 fire and n = 4 does not, which
                // ends the loop.
                for (int n = 1;; ++n) {
                    std::string where = std::string(function) + (persistent ? " from call " : " at call ") +
                                        std::to_string(n);
                    FailCallAt(function, n, persistent);
                    const std::string outcome = s.call();
                    const std::vector<PlatformCall> calls = PlatformCalls();
                    const int fired = FaultsFired();
                    // Done after the log and the fault count are copied, so they describe this
                    // run, and before the check for leftovers, so no fault is still set while it
                    // runs.
                    FailCallAt(function, 0, false);
                    ExpectNothingLeft(where);
                    // The last run doubles as a check that earlier faults left nothing behind: its
                    // outcome must equal the clean one.
                    if (fired == 0) {
                        EXPECT_EQ(outcome, clean) << where << ": no fault fired";
                        break;
                    }
                    ++runs;
                    int failedCalls = 0;
                    for (const PlatformCall &call : calls)
                        failedCalls += call.failed ? 1 : 0;
                    // The counter and the log must agree, since the expected result is worked out
                    // from the log alone.
                    EXPECT_EQ(fired, failedCalls) << where;
                    if (!persistent) {
                        EXPECT_EQ(fired, 1) << where;
                    }
                    rules.faults = FaultsIn(calls);
                    EXPECT_EQ(outcome, s.expect(rules)) << where;
                    // The loop has no other bound, so a library that kept calling, or a fault that
                    // kept firing, would otherwise hang the test.
                    if (n > 100000) {
                        ADD_FAILURE() << where << ": the faults never run out";
                        break;
                    }
                }
                // Scenarios of the same export add to one entry, so the printed figures are totals
                // over all of its paths.
                std::pair<int, int> &count = tally[s.exportName][function];
                (persistent ? count.second : count.first) += runs;
            }
        }
        rules.faults.clear();
    }

    // The runs, for the record.
    for (const auto &exported : tally) {
        int transient = 0, persistent = 0;
        std::string runs;
        for (const auto &function : exported.second) {
            transient += function.second.first;
            persistent += function.second.second;
            // Functions whose faults did not fire for this export are left out. The others print
            // as transient/persistent, so 3/3 means three runs of each kind.
            if (function.second.first + function.second.second > 0)
                runs += " " + function.first + " " + std::to_string(function.second.first) + "/" +
                        std::to_string(function.second.second);
        }
        printf("%s: %d transient, %d persistent fault runs;%s\n", exported.first.c_str(), transient,
               persistent, runs.empty() ? " no platform call" : runs.c_str());
    }
}

TEST_F(FaultsInTurn, WithoutTheWindowsDirectoryTheBareNameIsUsed)
{
    // The profile function finds a bare file name in the Windows directory.
    WriteDatabase("[A]\nLoadDLL=a.dll\nResDLL=ar.dll\nVersion=1.0\n[B]\nLoadDLL=b.dll\n");
    for (FAULT_KIND fault : {FAULT_FAIL, FAULT_TOO_LONG}) {
        SCOPED_TRACE("fault " + std::to_string(fault));
        SetFault("GetWindowsDirectoryA", fault);
        char text[16];
        LONG size = sizeof(text);
        EXPECT_EQ(EnumPrinterModel(text, &size), 2u);
        EXPECT_STREQ(text, "A,B");
        PRINTERDB_RECORD records[2];
        LONG count = 2;
        EXPECT_TRUE(EnumPrinterDB(records, &count));
        EXPECT_STREQ(records[0].ResDLL, "ar.dll");
    }
    // Cleared first so that the failure of OpenFile is tested alone. The count query below must
    // still find both sections, so enumeration may not depend on that call succeeding.
    SetFault("GetWindowsDirectoryA", FAULT_NONE);
    SetFault("OpenFile", FAULT_FAIL);
    LONG count = 0;
    EXPECT_TRUE(EnumPrinterDB(NULL, &count));
    EXPECT_EQ(count, 2);
}

} // namespace
