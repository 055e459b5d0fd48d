// A test-only program built as quvdb.exe is built (its entry point, guard
// and failure function, -fstack-protector-strong): copies argv[1] bytes
// into a 16-byte buffer on its stack; exits with 2 when the guard was not set.
#include <windows.h>

#include <cstdlib>

extern "C" UINT_PTR __stack_chk_guard;

__attribute__((noinline)) static DWORD CopyToStackBuffer(const char *text, DWORD count)
{
    volatile char buffer[16];
    for (DWORD i = 0; i < count; ++i)
        buffer[i] = text[i];
    return static_cast<BYTE>(buffer[0]);
}

int main(int argc, char **argv)
{
    if (__stack_chk_guard == 0)
        return 2;
    static const char text[] = "0123456789abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    DWORD count = argc > 1 ? static_cast<DWORD>(strtoul(argv[1], NULL, 10)) : 0;
    CopyToStackBuffer(text, count < sizeof(text) ? count : sizeof(text));
    return 0;
}
