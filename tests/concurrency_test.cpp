// The five exports called from many threads at once. Over a fixed tree every
// answer is the one a thread alone gets; while another thread installs,
// removes and renames modules and rewrites the database, no call writes past
// a buffer and every success names a copy that was installed for that model
// at some moment of the run.
#include "support.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

const int kThreads = 8;

// ---- the fixture ----

struct Installed {
    std::string path;
    MODULE_REQUEST module;
};

// Each model's modules lie elsewhere (the system directory, and one to four
// folders deep in the driver tree), with versions that differ, so that an
// answer given for another model, or a copy another search found, shows.
struct Model {
    const char *name, *load, *res, *version;
    DWORD packed;
    DWORD error;             // what a lookup gives
    std::string loadPath;    // GetPrinterDB's LoadDLL and ResDLL afterwards
    std::string resPath;
};

std::vector<Model> Models()
{
    return {
        {"Sys", "QCSYS.DLL", "QCSYSR.DLL", "1.1.2.0", 0x01010200, 0, InSystem("QCSYS.DLL"),
         InSystem("QCSYSR.DLL")},
        {"Near", "QCNEAR.DLL", "QCNEARR.DLL", "1.2.0.0", 0x01020000, 0, InTree("qa\\QCNEAR.DLL"),
         InTree("qa\\QCNEARR.DLL")},
        {"Deep", "QCDEEP.DLL", "QCSYSR.DLL", "2.0.0.0", 0x02000000, 0, InTree("qa\\qb\\qc\\QCDEEP.DLL"),
         InSystem("QCSYSR.DLL")},
        // The main module is too old: its copy's path is kept, ResDLL is the bare name.
        {"Old", "QCOLD.DLL", "QCOLDR.DLL", "1.2.0.0", 0x01020000, ERROR_INVALID_DLL,
         InTree("qd\\QCOLD.DLL"), "QCOLDR.DLL"},
        // No resource module installed.
        {"NoRes", "QCSYS.DLL", "QCNONE.DLL", "1.0.0.0", 0x01000000, ERROR_DLL_NOT_FOUND,
         InSystem("QCSYS.DLL"), ""},
        {"Wide", "QCWIDE.DLL", "QCWIDER.DLL", "1.3.0.0", 0x01030000, 0, InTree("qf\\qg\\QCWIDE.DLL"),
         InTree("qh\\qi\\qj\\QCWIDER.DLL")},
    };
}

std::vector<Installed> InstalledModules()
{
    return {
        {InSystem("QCSYS.DLL"), Versioned(1, 1, 2, 0)},
        {InSystem("QCSYSR.DLL"), Versioned(1, 0, 0, 0)},
        {InSystem("QCNEAR.DLL"), Versioned(1, 1, 0, 0)}, // older than the tree's copy
        {InTree("qa\\QCNEAR.DLL"), Versioned(1, 2, 0, 0)},
        {InTree("qa\\QCNEARR.DLL"), Unversioned()},
        {InTree("qa\\QCDEEP.DLL"), Versioned(1, 0, 0, 0)},
        {InTree("qa\\qb\\qc\\QCDEEP.DLL"), Versioned(2, 0, 0, 0)},
        {InTree("qd\\QCOLD.DLL"), Versioned(1, 1, 0, 0)},
        {InTree("qd\\qe\\QCOLDR.DLL"), Versioned(3, 0, 0, 0)},
        {InTree("qh\\QCWIDE.DLL"), Versioned(1, 3, 0, 0)},
        {InTree("qf\\qg\\QCWIDE.DLL"), Versioned(1, 4, 0, 0)},
        {InTree("qh\\qi\\qj\\QCWIDER.DLL"), Versioned(1, 0, 0, 0)},
    };
}

// The database text; changed: Old asks only for 1.0 and NoRes names a
// resource module that is installed.
std::string DatabaseText(bool changed)
{
    std::string text;
    for (const Model &m : Models()) {
        std::string res = m.res, version = m.version;
        if (changed && std::string(m.name) == "Old")
            version = "1.0.0.0";
        if (changed && std::string(m.name) == "NoRes")
            res = "QCOLDR.DLL";
        text += std::string("[") + m.name + "]\nLoadDLL=" + m.load + "\nResDLL=" + res +
                "\nVersion=" + version + "\n";
    }
    return text;
}

const char kModelList[] = "Sys,Near,Deep,Old,NoRes,Wide";
const LONG kModelCount = 6;

// ---- what a call left behind ----

const char kMarker = '#';
const size_t kGuard = 16;

// A caller's buffer of size bytes and guard bytes after it, all marked.
struct Guarded {
    std::vector<char> bytes;
    size_t size;
    explicit Guarded(size_t n) : bytes(n + kGuard, kMarker), size(n) {}
    char *data() { return bytes.data(); }
    // The bytes from offset on are all still marked.
    bool untouchedFrom(size_t offset) const
    {
        for (size_t i = offset; i < bytes.size(); ++i)
            if (bytes[i] != kMarker)
                return false;
        return true;
    }
    bool guardIntact() const { return untouchedFrom(size); }
    // The text at the start, when a NUL ends it within the buffer.
    bool text(std::string *out) const
    {
        const char *end = static_cast<const char *>(memchr(bytes.data(), '\0', size));
        if (end == NULL)
            return false;
        out->assign(bytes.data(), end);
        return true;
    }
};

// Bytes as readable text: printable characters as they are, others as
// \xNN, and a run of one byte as {NN*count}.
std::string Render(const char *bytes, size_t size)
{
    std::string out;
    for (size_t i = 0; i < size;) {
        size_t run = 1;
        while (i + run < size && bytes[i + run] == bytes[i])
            ++run;
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        char text[24];
        if (run >= 4) {
            snprintf(text, sizeof(text), "{%02X*%u}", c, static_cast<unsigned>(run));
            out += text;
            i += run;
            continue;
        }
        if (c >= 0x20 && c < 0x7F && c != '{' && c != '\\')
            out += static_cast<char>(c);
        else {
            snprintf(text, sizeof(text), "\\x%02X", c);
            out += text;
        }
        ++i;
    }
    return out;
}

std::string Render(const Guarded &buffer) { return Render(buffer.bytes.data(), buffer.bytes.size()); }

// What a thread's last-error code says: its own poison when left alone.
std::string ErrorText(DWORD poison)
{
    DWORD error = GetLastError();
    return error == poison ? std::string("left") : std::to_string(error);
}

// ---- the calls, each rendered whole: result, last error, every output ----

struct Operation {
    std::string what;
    std::function<std::string(DWORD poison)> run;
};

std::string PrinterDB(const char *model, DWORD poison)
{
    Guarded record(sizeof(PRINTERDB_RECORD));
    SetLastError(poison);
    BOOL ok = GetPrinterDB(model, reinterpret_cast<PRINTERDB_RECORD *>(record.data()));
    return "ok=" + std::to_string(ok) + " error=" + ErrorText(poison) + " record=" + Render(record);
}

std::string ResDLLName(const char *model, LONG loadGiven, LONG resGiven, bool buffers, DWORD poison)
{
    Guarded load(loadGiven > 0 ? loadGiven : 0), res(resGiven > 0 ? resGiven : 0);
    LONG loadSize = loadGiven, resSize = resGiven;
    SetLastError(poison);
    BOOL ok = GetResDLLName(model, buffers ? load.data() : NULL, &loadSize, buffers ? res.data() : NULL,
                            &resSize);
    return "ok=" + std::to_string(ok) + " error=" + ErrorText(poison) + " loadSize=" +
           std::to_string(loadSize) + " resSize=" + std::to_string(resSize) + " load=" + Render(load) +
           " res=" + Render(res);
}

std::string ModelList(LONG given, bool buffer, DWORD poison)
{
    Guarded list(given > 0 ? given : 0);
    LONG size = given;
    SetLastError(poison);
    DWORD models = EnumPrinterModel(buffer ? list.data() : NULL, &size);
    return "models=" + std::to_string(models) + " error=" + ErrorText(poison) + " size=" +
           std::to_string(size) + " list=" + Render(list);
}

std::string Records(LONG capacity, DWORD poison)
{
    // Two marked records after the capacity, which no call may reach.
    Guarded records((capacity + 2) * sizeof(PRINTERDB_RECORD));
    LONG count = capacity;
    SetLastError(poison);
    BOOL ok = EnumPrinterDB(reinterpret_cast<PRINTERDB_RECORD *>(records.data()), &count);
    return "ok=" + std::to_string(ok) + " error=" + ErrorText(poison) + " count=" + std::to_string(count) +
           " records=" + Render(records);
}

// A caller's tagged record: tag 0 reads slot 2 (a pointer to a pointer to
// the text), tag 1 slot 4 (a pointer to it); the other slots must not be read.
struct Source {
    MODEL_SOURCE source;
    void *slots[8];
    const char *indirect;
};

std::string ModelName(BYTE tag, const char *text, UINT size, bool buffer, DWORD poison)
{
    Source s;
    memset(&s, 0, sizeof(s));
    s.source.Tag = tag;
    s.source.Data = s.slots;
    for (void *&slot : s.slots)
        slot = reinterpret_cast<void *>(0x1);
    s.indirect = text;
    if (tag == 0)
        s.slots[2] = &s.indirect;
    else
        s.slots[4] = const_cast<char *>(text);
    Guarded name(size);
    LONG length = -7;
    SetLastError(poison);
    BOOL ok = GetPrinterModelName(&s.source, buffer ? name.data() : NULL, size, &length);
    return "ok=" + std::to_string(ok) + " error=" + ErrorText(poison) + " length=" + std::to_string(length) +
           " name=" + Render(name);
}

LONG Needed(const std::string &path) { return static_cast<LONG>(path.size() + 1); }

std::vector<Operation> Operations()
{
    std::vector<Operation> ops;
    for (const Model &m : Models()) {
        const char *name = m.name;
        const std::string model = name;
        ops.push_back({"GetPrinterDB " + model, [=](DWORD p) { return PrinterDB(name, p); }});
        ops.push_back({"GetResDLLName size query " + model,
                       [=](DWORD p) { return ResDLLName(name, 0, 0, false, p); }});
        ops.push_back({"GetResDLLName 260-byte buffers " + model,
                       [=](DWORD p) { return ResDLLName(name, MAX_PATH, MAX_PATH, true, p); }});
        // Exactly the size each path needs, and one byte short of it.
        const LONG load = m.loadPath.empty() ? MAX_PATH : Needed(m.loadPath);
        const LONG res = m.resPath.empty() ? MAX_PATH : Needed(m.resPath);
        ops.push_back({"GetResDLLName exact buffers " + model,
                       [=](DWORD p) { return ResDLLName(name, load, res, true, p); }});
        ops.push_back({"GetResDLLName main buffer one short " + model,
                       [=](DWORD p) { return ResDLLName(name, load - 1, res, true, p); }});
        ops.push_back({"GetResDLLName resource buffer one short " + model,
                       [=](DWORD p) { return ResDLLName(name, load, res - 1, true, p); }});
    }
    const LONG listSize = sizeof(kModelList);
    ops.push_back({"EnumPrinterModel", [=](DWORD p) { return ModelList(listSize + 8, true, p); }});
    ops.push_back({"EnumPrinterModel size query", [=](DWORD p) { return ModelList(0, false, p); }});
    ops.push_back({"EnumPrinterModel one short", [=](DWORD p) { return ModelList(listSize - 1, true, p); }});
    ops.push_back({"EnumPrinterDB", [](DWORD p) { return Records(kModelCount, p); }});
    ops.push_back({"EnumPrinterDB larger array", [](DWORD p) { return Records(kModelCount + 3, p); }});
    ops.push_back({"EnumPrinterDB one short", [](DWORD p) { return Records(kModelCount - 1, p); }});
    ops.push_back({"GetPrinterModelName tag 0", [](DWORD p) { return ModelName(0, "Laser 4000", 16, true, p); }});
    ops.push_back({"GetPrinterModelName tag 1", [](DWORD p) { return ModelName(1, "Inkjet 250", 16, true, p); }});
    ops.push_back({"GetPrinterModelName cut", [](DWORD p) { return ModelName(1, "Dot Matrix 24", 4, true, p); }});
    ops.push_back({"GetPrinterModelName size query",
                   [](DWORD p) { return ModelName(0, "Plotter A0", 16, false, p); }});
    return ops;
}

// What the threads of one run found wrong; written by its own thread only.
struct Tally {
    long checked = 0, wrong = 0, succeeded = 0;
    std::vector<std::string> first; // the first few, for the message
    void fault(const std::string &what)
    {
        ++wrong;
        if (first.size() < 6)
            first.push_back(what);
    }
};

// Starts the workers together, so that their calls overlap from the first.
void RunThreads(int count, const std::function<void(int)> &body)
{
    std::atomic<bool> go(false);
    std::vector<std::thread> threads;
    for (int t = 0; t < count; ++t)
        threads.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            body(t);
        });
    go.store(true);
    for (std::thread &thread : threads)
        thread.join();
}

void ExpectNoFaults(const std::vector<Tally> &tallies)
{
    for (size_t t = 0; t < tallies.size(); ++t) {
        SCOPED_TRACE("thread " + std::to_string(t));
        std::string detail;
        for (const std::string &f : tallies[t].first)
            detail += "\n  " + f;
        EXPECT_EQ(tallies[t].wrong, 0) << "of " << tallies[t].checked << " answers:" << detail;
    }
}

DWORD PoisonOf(int thread) { return 0xDEAD0100u + static_cast<DWORD>(thread); }

class Concurrency : public TreeTest {
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        WriteDatabase(DatabaseText(false));
        for (const Installed &module : InstalledModules())
            WriteModule(module.path, module.module);
    }
};

// ---- a fixed tree ----

TEST_F(Concurrency, EveryAnswerIsTheOneAThreadAloneGets)
{
    const std::vector<Operation> ops = Operations();
    const DWORD alone = 0xDEAD0001u;

    // One thread alone first; its answers are held to the fixture's paths.
    for (const Model &m : Models()) {
        SCOPED_TRACE(m.name);
        PRINTERDB_RECORD record;
        memset(&record, kMarker, sizeof(record));
        SetLastError(alone);
        BOOL ok = GetPrinterDB(m.name, &record);
        EXPECT_EQ(GetLastError(), m.error);
        EXPECT_EQ(ok, m.error == 0 ? TRUE : FALSE);
        EXPECT_EQ(record.Version, m.packed);
        EXPECT_EQ(std::string(record.ModelName, sizeof(record.ModelName)), std::string(32, '\0'));
        EXPECT_EQ(std::string(record.LoadDLL), m.loadPath);
        EXPECT_EQ(std::string(record.ResDLL), m.resPath);

        Guarded load(MAX_PATH), res(MAX_PATH);
        LONG loadSize = MAX_PATH, resSize = MAX_PATH;
        SetLastError(alone);
        ok = GetResDLLName(m.name, load.data(), &loadSize, res.data(), &resSize);
        EXPECT_EQ(GetLastError(), m.error);
        EXPECT_EQ(ok, m.error == 0 ? TRUE : FALSE);
        std::string loadText, resText;
        if (m.error == ERROR_INVALID_DLL) {
            EXPECT_TRUE(load.untouchedFrom(0) && res.untouchedFrom(0));
        } else {
            ASSERT_TRUE(load.text(&loadText));
            EXPECT_EQ(loadText, m.loadPath);
            EXPECT_EQ(loadSize, Needed(m.loadPath));
            EXPECT_TRUE(load.untouchedFrom(m.loadPath.size() + 1));
            if (m.resPath.empty()) {
                EXPECT_TRUE(res.untouchedFrom(0));
                EXPECT_EQ(resSize, MAX_PATH);
            } else {
                ASSERT_TRUE(res.text(&resText));
                EXPECT_EQ(resText, m.resPath);
                EXPECT_EQ(resSize, Needed(m.resPath));
            }
        }
    }
    LONG size = sizeof(kModelList) + 8;
    Guarded list(size);
    EXPECT_EQ(EnumPrinterModel(list.data(), &size), static_cast<DWORD>(kModelCount));
    EXPECT_STREQ(list.data(), kModelList);
    EXPECT_EQ(size, static_cast<LONG>(sizeof(kModelList)));

    std::vector<std::string> expected;
    for (const Operation &op : ops)
        expected.push_back(op.run(alone));
    ExpectNothingLeft("one thread alone");

    // Then many at once, each in an order of its own. A few rounds are
    // enough for searches of different models to overlap many times, and
    // keep the run short under Wine.
    const int rounds = 3;
    std::vector<Tally> tallies(kThreads);
    RunThreads(kThreads, [&](int t) {
        Tally &tally = tallies[t];
        std::mt19937 order(static_cast<unsigned>(t) + 1);
        std::vector<size_t> turn(ops.size());
        for (size_t i = 0; i < turn.size(); ++i)
            turn[i] = i;
        for (int round = 0; round < rounds; ++round) {
            std::shuffle(turn.begin(), turn.end(), order);
            for (size_t i : turn) {
                std::string got = ops[i].run(PoisonOf(t));
                ++tally.checked;
                if (got != expected[i])
                    tally.fault(ops[i].what + ":\n    got      " + got + "\n    expected " + expected[i]);
            }
        }
    });
    ExpectNoFaults(tallies);
    ExpectNothingLeft("after the threads");
}

// ---- the installed files changing ----

// Every path at which a model's newest copies lie at some moment of the run
// (an older copy that is never the newest is no right answer), made up
// before the threads start and only read by them.
struct Allowed {
    std::set<std::string> load, res;
};

// The changes the one writing thread makes, in turn, round after round
// (made up when asked, as the driver directory comes from the platform).
std::string NewerCopy() { return InTree("qa\\qn\\QCNEAR.DLL"); }
std::string MovedFolder() { return InTree("qa\\qb"); }
std::string RenamedFolder() { return InTree("qa\\qv"); }

std::vector<Allowed> AllowedPaths()
{
    std::vector<Allowed> allowed;
    for (const Model &m : Models()) {
        Allowed a;
        const std::string name = m.name;
        // What a thread alone finds in the fixed tree (paths, not bare names).
        if (m.loadPath.find('\\') != std::string::npos)
            a.load.insert(m.loadPath);
        if (m.resPath.find('\\') != std::string::npos)
            a.res.insert(m.resPath);
        if (name == "Near")
            a.load.insert(NewerCopy());
        // Deep's newest copy moves with its folder; the older copy is chosen
        // while it is away.
        if (name == "Deep") {
            a.load.insert(InTree("qa\\qv\\qc\\QCDEEP.DLL"));
            a.load.insert(InTree("qa\\QCDEEP.DLL"));
        }
        // The changed database: Old passes, NoRes names Old's resource module.
        if (name == "Old" || name == "NoRes")
            a.res.insert(InTree("qd\\qe\\QCOLDR.DLL"));
        allowed.push_back(a);
    }
    return allowed;
}

// One reader's checked calls on a model: what must hold whatever the other
// thread changes.
void CheckLookups(const Model &m, const Allowed &allowed, DWORD poison, Tally &tally)
{
    const std::string model = m.name;
    auto fault = [&](const std::string &what) { tally.fault(model + ": " + what); };

    {
        Guarded record(sizeof(PRINTERDB_RECORD));
        SetLastError(poison);
        BOOL ok = GetPrinterDB(m.name, reinterpret_cast<PRINTERDB_RECORD *>(record.data()));
        DWORD error = GetLastError();
        const PRINTERDB_RECORD *r = reinterpret_cast<const PRINTERDB_RECORD *>(record.data());
        ++tally.checked;
        std::string load(r->LoadDLL, strnlen(r->LoadDLL, sizeof(r->LoadDLL)));
        std::string res(r->ResDLL, strnlen(r->ResDLL, sizeof(r->ResDLL)));
        if (!record.guardIntact())
            fault("GetPrinterDB wrote past the record");
        else if (load.size() == sizeof(r->LoadDLL) || res.size() == sizeof(r->ResDLL))
            fault("GetPrinterDB left a path without its NUL");
        else if (ok) {
            ++tally.succeeded;
            if (error != 0)
                fault("GetPrinterDB succeeded with error " + std::to_string(error));
            if (!allowed.load.count(load) || !allowed.res.count(res))
                fault("GetPrinterDB named copies never installed for it: " + load + " and " + res);
        } else if (error == ERROR_INVALID_DLL) {
            if (!allowed.load.count(load))
                fault("GetPrinterDB too old, with a copy never installed for it: " + load);
        } else if (error != ERROR_DLL_NOT_FOUND) {
            fault("GetPrinterDB failed with error " + std::to_string(error));
        }
    }

    // The caller's loop of the reference: sizes first, then buffers of
    // exactly those sizes; and buffers of MAX_PATH.
    for (bool asked : {true, false}) {
        LONG loadGiven = MAX_PATH, resGiven = MAX_PATH;
        if (asked) {
            loadGiven = resGiven = 0;
            SetLastError(poison);
            BOOL ok = GetResDLLName(m.name, NULL, &loadGiven, NULL, &resGiven);
            if (!ok || loadGiven <= 0 || resGiven <= 0 || loadGiven > MAX_PATH || resGiven > MAX_PATH)
                continue; // the sizes' own answer is checked in the round below
        }
        Guarded load(loadGiven), res(resGiven);
        LONG loadSize = loadGiven, resSize = resGiven;
        SetLastError(poison);
        BOOL ok = GetResDLLName(m.name, load.data(), &loadSize, res.data(), &resSize);
        DWORD error = GetLastError();
        ++tally.checked;
        const std::string what = asked ? "GetResDLLName (sized by a query)" : "GetResDLLName (MAX_PATH)";
        std::string loadText, resText;
        if (!load.guardIntact() || !res.guardIntact()) {
            fault(what + " wrote past a buffer");
        } else if (ok) {
            ++tally.succeeded;
            if (error != 0)
                fault(what + " succeeded with error " + std::to_string(error));
            else if (!load.text(&loadText) || !res.text(&resText))
                fault(what + " left a path without its NUL");
            else if (loadSize != Needed(loadText) || resSize != Needed(resText))
                fault(what + " reported sizes " + std::to_string(loadSize) + " and " + std::to_string(resSize) +
                      " for " + loadText + " and " + resText);
            else if (!allowed.load.count(loadText) || !allowed.res.count(resText))
                fault(what + " named copies never installed for it: " + loadText + " and " + resText);
        } else if (error == ERROR_INSUFFICIENT_BUFFER) {
            // The size is left as given, or, when the second search found a
            // longer path, the new need is stored.
            if ((loadSize != loadGiven && loadSize <= loadGiven) || (resSize != resGiven && resSize <= resGiven))
                fault(what + " failed with 122 and sizes " + std::to_string(loadSize) + ", " +
                      std::to_string(resSize) + " for buffers of " + std::to_string(loadGiven) + ", " +
                      std::to_string(resGiven));
        } else if (error != ERROR_INVALID_DLL && error != ERROR_DLL_NOT_FOUND) {
            fault(what + " failed with error " + std::to_string(error));
        }
    }

    LONG loadSize = 0, resSize = 0;
    SetLastError(poison);
    BOOL ok = GetResDLLName(m.name, NULL, &loadSize, NULL, &resSize);
    DWORD error = GetLastError();
    ++tally.checked;
    if (ok && (error != 0 || loadSize <= 0 || loadSize > MAX_PATH || resSize <= 0 || resSize > MAX_PATH))
        fault("GetResDLLName size query gave error " + std::to_string(error) + " and sizes " +
              std::to_string(loadSize) + ", " + std::to_string(resSize));
    if (!ok && error != ERROR_INVALID_DLL && error != ERROR_DLL_NOT_FOUND)
        fault("GetResDLLName size query failed with error " + std::to_string(error));
}

void CheckEnumerations(DWORD poison, Tally &tally)
{
    LONG given = 0;
    SetLastError(poison);
    EnumPrinterModel(NULL, &given);
    if (given > 0) {
        Guarded list(given);
        LONG size = given;
        SetLastError(poison);
        DWORD models = EnumPrinterModel(list.data(), &size);
        DWORD error = GetLastError();
        ++tally.checked;
        std::string text;
        if (!list.guardIntact())
            tally.fault("EnumPrinterModel wrote past its buffer");
        else if (models > 0) {
            if (error != 0 || !list.text(&text) || size != Needed(text) ||
                models != static_cast<DWORD>(std::count(text.begin(), text.end(), ',') + 1))
                tally.fault("EnumPrinterModel gave " + std::to_string(models) + " models, size " +
                            std::to_string(size) + ", error " + std::to_string(error) + ": " + Render(list));
        } else if (error == ERROR_INSUFFICIENT_BUFFER) {
            if (size <= given || list.bytes[0] != '\0')
                tally.fault("EnumPrinterModel failed with 122, size " + std::to_string(size) + " of " +
                            std::to_string(given) + ": " + Render(list));
        } else if (error != ERROR_OUTOFMEMORY) {
            tally.fault("EnumPrinterModel failed with error " + std::to_string(error));
        }
    }

    // Two marked records after the capacity.
    const LONG capacity = kModelCount;
    Guarded records((capacity + 2) * sizeof(PRINTERDB_RECORD));
    LONG count = capacity;
    SetLastError(poison);
    BOOL ok = EnumPrinterDB(reinterpret_cast<PRINTERDB_RECORD *>(records.data()), &count);
    DWORD error = GetLastError();
    ++tally.checked;
    if (ok) {
        if (error != 0 || count < 0 || count > capacity)
            tally.fault("EnumPrinterDB copied " + std::to_string(count) + " records into " +
                        std::to_string(capacity) + ", error " + std::to_string(error));
        else if (!records.untouchedFrom(count * sizeof(PRINTERDB_RECORD)))
            tally.fault("EnumPrinterDB wrote past the " + std::to_string(count) + " records it reported");
    } else if (!records.untouchedFrom(0)) {
        tally.fault("EnumPrinterDB failed with " + std::to_string(error) + " and wrote records");
    } else if (error != ERROR_INSUFFICIENT_BUFFER && error != ERROR_OUTOFMEMORY) {
        tally.fault("EnumPrinterDB failed with error " + std::to_string(error));
    }
}

TEST_F(Concurrency, AnswersWhileTheInstalledFilesChange)
{
    const std::vector<Model> models = Models();
    const std::vector<Allowed> allowed = AllowedPaths();
    const int rounds = 6; // of the writer's four changes
    std::atomic<bool> done(false);
    std::vector<Tally> tallies(kThreads);
    std::vector<std::string> refused; // written by the writer only
    const std::string newer = NewerCopy(), folder = MovedFolder(), moved = RenamedFolder();

    RunThreads(kThreads + 1, [&](int t) {
        if (t == kThreads) {
            // The one thread that writes: the support's file functions are
            // called from nowhere else while the readers run.
            bool renamed = false;
            for (int round = 0; round < rounds; ++round) {
                WriteModule(newer, Versioned(1, 2, 1, static_cast<uint16_t>(round)));
                if (!RenameFolder(renamed ? moved : folder, renamed ? folder : moved))
                    refused.push_back("rename, round " + std::to_string(round));
                else
                    renamed = !renamed;
                if (!RemoveTreeFile(newer))
                    refused.push_back("removal, round " + std::to_string(round));
                WriteDatabase(DatabaseText(round % 2 == 0));
            }
            if (renamed && !RenameFolder(moved, folder))
                refused.push_back("the last rename");
            done.store(true);
            return;
        }
        Tally &tally = tallies[t];
        // At least one round each, then on until the writer is done.
        do {
            for (size_t i = 0; i < models.size(); ++i) {
                size_t m = (i + static_cast<size_t>(t)) % models.size();
                CheckLookups(models[m], allowed[m], PoisonOf(t), tally);
            }
            CheckEnumerations(PoisonOf(t), tally);
        } while (!done.load());
    });
    EXPECT_TRUE(refused.empty()) << "the platform refused a change: " << refused.front();
    ExpectNoFaults(tallies);
    long succeeded = 0;
    for (const Tally &tally : tallies)
        succeeded += tally.succeeded;
    EXPECT_GT(succeeded, 0) << "no lookup succeeded while the files changed";
    ExpectNothingLeft("after the threads");
}

} // namespace
