// The stack guard of the windows images: set to a value of its own at
// process attach, and an overflow of a guarded frame ends the process at
// once with STATUS_STACK_BUFFER_OVERRUN. Each row runs in a child process
// (this program, started again with the row's byte count, for the DLL; the
// test-only program built as quvdb.exe is, for the tool), whose exit
// status the row reads.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

typedef UINT_PTR(WINAPI *STACK_GUARD_VALUE)(void);
typedef DWORD(WINAPI *COPY_TO_STACK_BUFFER)(LPCSTR, DWORD);

static HMODULE OverflowDll()
{
    static HMODULE module = LoadLibraryA("overflow_dll.dll");
    return module;
}

// The child: copies count bytes, then exits with 0 if it is still running.
static int CopyAndExit(DWORD count)
{
    COPY_TO_STACK_BUFFER copy = reinterpret_cast<COPY_TO_STACK_BUFFER>(
        reinterpret_cast<void (*)(void)>(GetProcAddress(OverflowDll(), "CopyToStackBuffer")));
    if (copy == NULL)
        return 2;
    static const char text[] = "0123456789abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    copy(text, count);
    return 0;
}

// program: this one (with --copy) or the tool-like one beside it.
static DWORD ChildExitStatus(bool tool, DWORD count)
{
    char self[MAX_PATH];
    DWORD length = GetModuleFileNameA(NULL, self, sizeof(self));
    if (length == 0 || length >= sizeof(self))
        return 0xFFFFFFFF;
    std::string program = self;
    if (tool)
        program = program.substr(0, program.find_last_of('\\') + 1) + "overflow_exe.exe";
    std::string line = "\"" + program + "\"" + (tool ? " " : " --copy ") + std::to_string(count);
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(program.c_str(), &line[0], NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process))
        return 0xFFFFFFFF;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0xFFFFFFFF;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return status;
}

TEST(StackGuard, SetAtAttach)
{
    ASSERT_NE(OverflowDll(), nullptr) << GetLastError();
    STACK_GUARD_VALUE guard = reinterpret_cast<STACK_GUARD_VALUE>(
        reinterpret_cast<void (*)(void)>(GetProcAddress(OverflowDll(), "StackGuardValue")));
    ASSERT_NE(guard, nullptr);
    EXPECT_NE(guard(), 0u);
}

TEST(StackGuard, OverflowEndsTheProcess)
{
    struct Case {
        const char *what;
        bool tool;
        DWORD count;
        DWORD status;
    } cases[] = {
        {"the DLL: a copy that fits the buffer", false, 16, 0},
        {"the DLL: a copy 48 bytes past the buffer", false, 64, 0xC0000409},
        {"the tool: a copy that fits the buffer (the guard set)", true, 16, 0},
        {"the tool: a copy 48 bytes past the buffer", true, 64, 0xC0000409},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ChildExitStatus(c.tool, c.count), c.status);
    }
}

int main(int argc, char **argv)
{
    if (argc == 3 && std::string(argv[1]) == "--copy")
        return CopyAndExit(static_cast<DWORD>(strtoul(argv[2], NULL, 10)));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
