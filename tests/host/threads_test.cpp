// The host stand-in called from many threads at once, as kernel32 may be:
// every answer of every thread is checked, and the thread checkers of
// scripts/valgrind watch the same runs for data races. Each scenario is a
// setup on the fixture tree and a step that every thread runs many times.
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <windows.h>

#include "host_root.h"
#include "pe_writer.h"

namespace {

const int kThreads = 8;

// What one thread found wrong first; empty while all is well.
typedef std::string FAULT_TEXT;

// Formats with one or two numbers; a format with a single placeholder ignores b. Arguments become
// unsigned long, so formats need %lu or %lx, and text beyond 199 characters is cut off by
// snprintf.
std::string Text(const char *format, unsigned long a, unsigned long b = 0)
{
    char text[200];
    snprintf(text, sizeof(text), format, a, b);
    return text;
}

class ThreadsTest : public HostRootTest {
protected:
    // Runs step(thread, round) for rounds rounds on kThreads threads at once,
    // all released together; the first fault of each thread is reported.
    void RunThreads(int rounds, const std::function<FAULT_TEXT(int, int)> &step)
    {
        // Sized before any thread starts and never resized, so each thread can write its own
        // element without a lock. The joins below order those writes before the main thread reads
        // them.
        std::vector<FAULT_TEXT> faults(kThreads);
        std::atomic<int> ready(0);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; t++) {
            // t is captured by value because the loop changes it while earlier threads already
            // run. The rest is captured by reference, which holds because the joins come before
            // these locals go out of scope.
            threads.emplace_back([&, t] {
                // A start gate: each thread counts itself in and yields until all eight have
                // arrived, so the first rounds overlap instead of running while later threads are
                // still being created.
                ready++;
                while (ready.load() < kThreads)
                    std::this_thread::yield();
                // The loop ends at this thread's first fault, so a later round cannot overwrite
                // it; the other threads carry on with their rounds.
                for (int r = 0; r < rounds && faults[t].empty(); r++)
                    faults[t] = step(t, r);
            });
        }
        for (std::thread &thread : threads)
            thread.join();
        for (int t = 0; t < kThreads; t++)
            EXPECT_EQ(faults[t], "") << "thread " << t;
    }

    // Writes a whole new file and puts it in place of the old one at once,
    // as a program that saves a file safely does; its write time is set
    // later than any before, so no kept parse can be taken for it.
    void Replace(const std::string &relative, const std::string &bytes)
    {
        // The staged file lies in the same folder as its target, so the rename swaps a directory
        // entry and a reader opens either the whole old file or the whole new one.
        std::string staged = relative + ".new";
        WriteFile(staged, bytes);
        // The access time is left alone; the write time grows by one second a call, 1000001 and
        // then 1000002. It is set before the rename, so the new content never appears under its
        // final name with another time.
        struct timespec times[2] = {{0, UTIME_OMIT}, {1000000 + ++stamp_, 0}};
        utimensat(AT_FDCWD, HostPath(staged).c_str(), times, 0);
        rename(HostPath(staged).c_str(), HostPath(relative).c_str());
    }

    // A plain counter, so calls of Replace must not overlap. The test that uses it calls Replace
    // on the main thread only before the writer starts and after it is joined.
    long stamp_ = 0;
};

std::string ReadValue(const char *section, const char *key, const char *file)
{
    // The fill makes a returned length that exceeds what was written show up as Z characters.
    // Building the result from the length, not from the first NUL, keeps the NULs inside a section
    // list. The default "none" equals no expected value, so a missing key is reported as a fault.
    char buffer[256];
    memset(buffer, 'Z', sizeof(buffer));
    DWORD length = GetPrivateProfileStringA(section, key, "none", buffer, sizeof(buffer), file);
    return std::string(buffer, length);
}

// Two versions of one file: the list of sections tells which one a read
// saw, and each value names its version, so a read that mixed the two, or
// read a parse freed under it, shows.
const char kVersionA[] = "[one]\r\nkey=version A\r\n[two]\r\n";
const char kVersionB[] = "[alpha]\r\nx=1\r\n[one]\r\nkey=version B, longer\r\n[beta]\r\n[gamma]\r\n";
// The length is given because a plain literal would end at its first NUL. Each name counts with
// its own NUL: 3+1+3+1 is 8 here, and 6+4+5+6 is 21 for the other list.
const std::string kListA("one\0two\0", 8);
const std::string kListB("alpha\0one\0beta\0gamma\0", 21);

TEST_F(ThreadsTest, ProfileReadsOfOneFileWhileItIsReplaced)
{
    Replace("windows/shared.ini", kVersionA);
    std::atomic<bool> done(false);
    // The file starts as version A, so the writer begins with B at i = 0 and alternates from
    // there; each replacement changes both the sections and the value.
    std::thread writer([&] {
        for (int i = 0; !done.load(); i++)
            Replace("windows/shared.ini", i % 2 ? kVersionA : kVersionB);
    });
    RunThreads(400, [](int, int) -> FAULT_TEXT {
        // The list and the value come from two separate calls, and the file may be replaced
        // between them. Each is therefore checked against both versions on its own, and the two
        // need not agree.
        std::string list = ReadValue(NULL, NULL, "shared.ini");
        if (list != kListA && list != kListB)
            return "section list of neither version: " + list;
        std::string value = ReadValue("one", "key", "shared.ini");
        if (value != "version A" && value != "version B, longer")
            return "value of neither version: " + value;
        return "";
    });
    // Stopping and joining the writer must come before the last Replace: both use the same staged
    // name and the same stamp_.
    done = true;
    writer.join();
    // Once the writer is done, every reader sees its last version.
    Replace("windows/shared.ini", kVersionB);
    RunThreads(20, [](int, int) -> FAULT_TEXT {
        std::string value = ReadValue("one", "key", "shared.ini");
        return value == "version B, longer" ? "" : "a stale parse after the last write: " + value;
    });
}

TEST_F(ThreadsTest, ProfileReadsOfMoreFilesThanAreKept)
{
    // More files than the stand-in keeps parses of, so threads push out
    // parses that others still read.
    const int kFiles = 20;
    // Every file has the section [s] with a different value, plus a section named after its
    // number, so both the value and the list tell which file was really read.
    for (int f = 0; f < kFiles; f++)
        WriteFile("windows/f" + std::to_string(f) + ".ini",
                  "[s]\r\nname=file " + std::to_string(f) + "\r\n[s" + std::to_string(f) + "]\r\n");
    RunThreads(300, [](int t, int r) -> FAULT_TEXT {
        // The eight threads start on different files: 0, 7, 14, 1, 8, 15, 2, 9. As 3 and 20 share
        // no factor, each thread visits all 20 files in any 20 rounds in a row.
        int f = (t * 7 + r * 3) % kFiles;
        std::string name = "f" + std::to_string(f) + ".ini";
        std::string value = ReadValue("s", "name", name.c_str());
        if (value != "file " + std::to_string(f))
            return name + " gave " + value;
        std::string list = ReadValue(NULL, NULL, name.c_str());
        // The NULs are added as one-character strings because appending the literal "\0" would add
        // nothing. For f = 3 the expected list is s, NUL, s3, NUL.
        std::string expected = "s" + std::string(1, '\0') + "s" + std::to_string(f) + std::string(1, '\0');
        return list == expected ? "" : name + " listed " + list;
    });
}

// A folder of entries to list: few for searches of their own, many for one
// search shared by every thread, so that the threads take turns within it
// even when the thread checker runs one thread at a time for long spells.
const int kEntries = 40;
const int kSharedEntries = 3000;

// A "*" search also returns the two dot entries, so the set holds count + 2 names: 42 by default
// and 3002 for the shared folder.
std::set<std::string> ExpectedEntries(int count = kEntries)
{
    std::set<std::string> names = {".", ".."};
    for (int i = 0; i < count; i++)
        names.insert("entry" + std::to_string(i) + ".dat");
    return names;
}

TEST_F(ThreadsTest, SearchesOfOneFolderEachOnItsOwnHandle)
{
    MakeDir("windows/list");
    for (int i = 0; i < kEntries; i++)
        WriteFile("windows/list/entry" + std::to_string(i) + ".dat", "x");
    const std::set<std::string> expected = ExpectedEntries();
    int openBefore = HostOpenSearchHandles();
    RunThreads(60, [&](int, int) -> FAULT_TEXT {
        WIN32_FIND_DATAA data;
        memset(&data, 'Z', sizeof(data));
        // The folder was made as "list" and is asked for as "LIST", so the lookup must also ignore
        // case.
        HANDLE search = FindFirstFileA("C:\\windows\\LIST\\*", &data);
        if (search == INVALID_HANDLE_VALUE)
            return Text("FindFirstFileA failed, error %lu", GetLastError());
        std::set<std::string> names;
        // FindFirstFileA has already filled in the first entry, so it is stored before
        // FindNextFileA is called.
        do
            names.insert(data.cFileName);
        while (FindNextFileA(search, &data));
        // Read before FindClose, which could change the code that tells a finished listing from a
        // failed one.
        DWORD error = GetLastError();
        if (!FindClose(search))
            return "FindClose failed";
        if (error != ERROR_NO_MORE_FILES)
            return Text("the listing ended with error %lu", error);
        return names == expected ? "" : Text("%lu names listed", names.size());
    });
    EXPECT_EQ(HostOpenSearchHandles(), openBefore);
}

TEST_F(ThreadsTest, OneSearchHandleReadByEveryThread)
{
    MakeDir("windows/list");
    for (int i = 0; i < kSharedEntries; i++)
        WriteFile("windows/list/entry" + std::to_string(i) + ".dat", "x");
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        WIN32_FIND_DATAA first;
        HANDLE search = FindFirstFileA("C:\\windows\\list\\*", &first);
        ASSERT_NE(search, INVALID_HANDLE_VALUE);
        // Each entry goes to exactly one thread's FindNextFileA.
        std::vector<std::vector<std::string>> taken(kThreads);
        // One round is enough, since each thread loops until the search has run dry. Each thread
        // has its own data and its own list in taken, so only the handle is shared.
        RunThreads(1, [&](int t, int) -> FAULT_TEXT {
            WIN32_FIND_DATAA data;
            while (FindNextFileA(search, &data))
                taken[t].push_back(data.cFileName);
            return GetLastError() == ERROR_NO_MORE_FILES ? "" : Text("error %lu", GetLastError());
        });
        // The main thread's FindFirstFileA consumed one entry, which no worker will see, so it is
        // added here. The multiset keeps repeats: one name returned twice would give 3003 against
        // 3002 distinct names.
        std::multiset<std::string> all = {first.cFileName};
        for (const std::vector<std::string> &names : taken)
            all.insert(names.begin(), names.end());
        std::set<std::string> distinct(all.begin(), all.end());
        EXPECT_EQ(all.size(), distinct.size()) << "an entry was returned twice";
        EXPECT_EQ(distinct, ExpectedEntries(kSharedEntries));
        EXPECT_TRUE(FindClose(search));
    }
}

TEST_F(ThreadsTest, SearchClosedWhileOtherThreadsReadIt)
{
    MakeDir("windows/list");
    for (int i = 0; i < kSharedEntries; i++)
        WriteFile("windows/list/entry" + std::to_string(i) + ".dat", "x");
    const std::set<std::string> expected = ExpectedEntries(kSharedEntries);
    int openBefore = HostOpenSearchHandles();
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        WIN32_FIND_DATAA first;
        HANDLE search = FindFirstFileA("C:\\windows\\list\\*", &first);
        ASSERT_NE(search, INVALID_HANDLE_VALUE);
        // Counts FindNextFileA calls begun by all readers together, not the readers themselves.
        std::atomic<int> calls(0);
        // The last thread closes the handle once the others are reading it.
        RunThreads(1, [&](int t, int) -> FAULT_TEXT {
            if (t == kThreads - 1) {
                // Seven readers must begin eight calls, so at least one is past its first call
                // when the handle is closed. The folder holds far more entries than that, so the
                // search cannot run out first and leave this loop waiting.
                while (calls.load() < kThreads)
                    std::this_thread::yield();
                return FindClose(search) ? "" : "FindClose failed";
            }
            for (;;) {
                WIN32_FIND_DATAA data;
                // If a call succeeded without writing a name, the zeroed buffer would give an
                // empty one, which is not in the expected set.
                memset(&data, 0, sizeof(data));
                // Set anew before each call, so a code left over from earlier cannot pass for one
                // of the two accepted endings.
                SetLastError(0xDEAD);
                calls++;
                if (FindNextFileA(search, &data)) {
                    if (!expected.count(data.cFileName))
                        return std::string("an entry never listed: ") + data.cFileName;
                    continue;
                }
                DWORD error = GetLastError();
                // Both endings are right: the handle was closed under the reader, or the readers
                // emptied the listing before the close took effect.
                if (error == ERROR_INVALID_HANDLE || error == ERROR_NO_MORE_FILES)
                    return "";
                return Text("error %lu", error);
            }
        });
    }
    EXPECT_EQ(HostOpenSearchHandles(), openBefore);
}

TEST_F(ThreadsTest, GlobalBlocks)
{
    int outstanding = HostOutstandingGlobalBlocks();
    RunThreads(500, [](int t, int r) -> FAULT_TEXT {
        // Sizes run from 1 to 3000 and vary by thread and round; thread 1 in round 0 asks for 132
        // bytes.
        SIZE_T size = 1 + (SIZE_T)((t * 131 + r * 17) % 3000);
        HGLOBAL block = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size);
        if (block == NULL)
            return "GlobalAlloc failed";
        unsigned char *bytes = (unsigned char *)GlobalLock(block);
        // For a GMEM_FIXED block the handle is the address itself, so locking must return the same
        // value.
        if (bytes != block)
            return "GlobalLock did not give the block's address";
        for (SIZE_T i = 0; i < size; i++) {
            if (bytes[i] != 0)
                return Text("byte %lu of a zeroed block is not 0", i);
        }
        memset(bytes, t, size);
        if (GlobalSize(block) != size)
            return Text("GlobalSize %lu for %lu", GlobalSize(block), size);
        if (!GlobalUnlock(block))
            return "GlobalUnlock failed";
        // The pattern is checked after the size and unlock calls, which gives other threads time
        // to write into the block by mistake. A fixed block stays readable after GlobalUnlock,
        // until it is freed.
        for (SIZE_T i = 0; i < size; i++) {
            if (bytes[i] != (unsigned char)t)
                return "another thread wrote into this thread's block";
        }
        return GlobalFree(block) == NULL ? "" : "GlobalFree failed";
    });
    EXPECT_EQ(HostOutstandingGlobalBlocks(), outstanding);
}

TEST_F(ThreadsTest, OneGlobalBlockFreedByEveryThread)
{
    for (int round = 0; round < 100; round++) {
        SCOPED_TRACE(round);
        HGLOBAL block = GlobalAlloc(GMEM_FIXED, 64);
        ASSERT_NE(block, nullptr);
        std::atomic<int> freed(0);
        RunThreads(1, [&](int, int) -> FAULT_TEXT {
            SetLastError(0xDEAD);
            // GlobalFree returns NULL on success and the handle itself on failure. No thread
            // allocates a global block during the round, so the freed address cannot be handed out
            // again and make a second free succeed.
            HGLOBAL left = GlobalFree(block);
            if (left == NULL) {
                freed++;
                return "";
            }
            if (left != block || GetLastError() != ERROR_INVALID_HANDLE)
                return Text("a repeated GlobalFree gave %lu, error %lu", (unsigned long)left,
                            GetLastError());
            return "";
        });
        EXPECT_EQ(freed.load(), 1) << "one GlobalFree frees the block, the others are told it is gone";
    }
}

TEST_F(ThreadsTest, VersionInformationOfSeveralModules)
{
    MakeDir("windows/system32");
    const int kModules = 6;
    for (int m = 0; m < kModules; m++) {
        MODULE_REQUEST request;
        // Module m gets version 1.m.(100+m).7, and odd modules are PE32+. For m = 3 the step
        // expects 0x00010003 in the high pair and 0x00670007 in the low one, so an answer taken
        // from another module shows.
        request.v[0] = 1;
        request.v[1] = (uint16_t)m;
        request.v[2] = (uint16_t)(100 + m);
        request.v[3] = 7;
        request.pe32plus = m % 2 == 1;
        std::vector<unsigned char> bytes = MakeModule(request);
        WriteFile("windows/system32/m" + std::to_string(m) + ".dll",
                  std::string(bytes.begin(), bytes.end()));
    }
    RunThreads(200, [](int t, int r) -> FAULT_TEXT {
        // Eight threads over six modules: in the same round threads 0 and 6 read one file, and 1
        // and 7 another, while the rest read different ones.
        int m = (t + r) % kModules;
        std::string path = "C:\\windows\\system32\\m" + std::to_string(m) + ".dll";
        DWORD handle = 99;
        DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
        if (size == 0)
            return Text("no version size for module %lu, error %lu", m, GetLastError());
        HGLOBAL block = GlobalAlloc(GMEM_FIXED, size);
        if (block == NULL)
            return "GlobalAlloc failed";
        // Faults are kept here instead of returned at once, so every path after the allocation
        // reaches GlobalFree. info points into the block, so its fields must be read before that.
        FAULT_TEXT fault;
        VS_FIXEDFILEINFO *info = NULL;
        UINT length = 0;
        if (!GetFileVersionInfoA(path.c_str(), 0, size, block))
            fault = Text("no version block for module %lu", m);
        else if (!VerQueryValueA(block, "\\", (LPVOID *)&info, &length) || info == NULL)
            fault = Text("no root value for module %lu", m);
        else if (length != sizeof(VS_FIXEDFILEINFO) || info->dwFileVersionMS != (1u << 16 | (DWORD)m) ||
                 info->dwFileVersionLS != ((100u + m) << 16 | 7u))
            fault = Text("module %lu gave version MS %lx", m, info->dwFileVersionMS);
        GlobalFree(block);
        return fault;
    });
}

TEST_F(ThreadsTest, SystemFoldersAndFiles)
{
    MakeDir("windows/system32");
    WriteFile("windows/system32/here.dll", "x");
    RunThreads(300, [](int t, int r) -> FAULT_TEXT {
        char buffer[MAX_PATH];
        memset(buffer, 'Z', sizeof(buffer));
        // The count leaves out the closing NUL: 10 characters here, 19 for the system directory.
        // The buffer was filled with Z, so strcmp matches only if the call wrote the NUL too.
        if (GetWindowsDirectoryA(buffer, sizeof(buffer)) != 10 || strcmp(buffer, "C:\\windows") != 0)
            return std::string("Windows directory ") + buffer;
        memset(buffer, 'Z', sizeof(buffer));
        if (GetSystemDirectoryA(buffer, sizeof(buffer)) != 19 ||
            strcmp(buffer, "C:\\windows\\system32") != 0)
            return std::string("system directory ") + buffer;
        memset(buffer, 'Z', sizeof(buffer));
        // Unlike the two directory calls above, this size includes the closing NUL, hence the + 1
        // in the check.
        DWORD needed = 0;
        if (!GetPrinterDriverDirectoryA(NULL, NULL, 1, (LPBYTE)buffer, sizeof(buffer), &needed) ||
            strcmp(buffer, kOwnDriverDirectory) != 0 || needed != strlen(kOwnDriverDirectory) + 1)
            return std::string("driver directory ") + buffer;
        OSVERSIONINFOA version;
        memset(&version, 'Z', sizeof(version));
        // Must follow the memset, which would overwrite it; the caller states the structure's size
        // before the call.
        version.dwOSVersionInfoSize = sizeof(version);
        if (!GetVersionExA(&version) || version.dwPlatformId != VER_PLATFORM_WIN32_NT)
            return "GetVersionExA";
        OFSTRUCT found;
        memset(&found, 'Z', sizeof(found));
        // A bare name is looked for in the Windows, then the system directory.
        BOOL wanted = (t + r) % 2 == 0;
        // The file is stored as here.dll in the system directory only, so the search must go past
        // the Windows directory and ignore case. The path given back keeps the spelling asked for.
        // OF_EXIST closes the file again, so there is no handle to close.
        HFILE result = OpenFile(wanted ? "HERE.dll" : "absent.dll", &found, OF_EXIST);
        if (wanted && (result == HFILE_ERROR || strcmp(found.szPathName, "C:\\windows\\system32\\HERE.dll") != 0))
            return std::string("OpenFile found ") + found.szPathName;
        if (!wanted && (result != HFILE_ERROR || found.nErrCode != ERROR_FILE_NOT_FOUND))
            return "OpenFile found a missing file";
        return "";
    });
}

TEST_F(ThreadsTest, LastErrorIsEachThreadsOwn)
{
    // Each thread's failures set its own code, which no other thread's
    // calls change.
    RunThreads(500, [](int t, int r) -> FAULT_TEXT {
        // Thread 3 in round 5 sets 0xE0030005. Rounds stay below 500 and fit in the low 16 bits,
        // so no two threads or rounds share a code.
        DWORD mine = 0xE0000000u | (DWORD)(t << 16) | (DWORD)r;
        SetLastError(mine);
        char buffer[MAX_PATH];
        GetWindowsDirectoryA(buffer, sizeof(buffer)); /* succeeds, leaves the code alone */
        if (GetLastError() != mine)
            return Text("code %lx after a call that leaves it alone, set %lx", GetLastError(), mine);
        DWORD expected;
        if (t % 2 == 0) {
            // The address of a local variable was never returned by GlobalAlloc, so the call must
            // refuse it. Even threads expect this code and odd ones another, so a code leaking
            // between the two groups is noticed.
            GlobalFree((HGLOBAL)&mine);
            expected = ERROR_INVALID_HANDLE;
        } else {
            WIN32_FIND_DATAA data;
            FindFirstFileA("C:\\windows\\missing*.none", &data);
            expected = ERROR_FILE_NOT_FOUND;
        }
        return GetLastError() == expected ? "" : Text("code %lu, expected %lu", GetLastError(), expected);
    });
}

} // namespace
