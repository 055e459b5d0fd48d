// A test-only DLL built as QUVDB32.dll is built (no C runtime, the same
// entry point, guard and failure function, -fstack-protector-strong), with
// a function that can overflow a buffer on its stack.
#include <windows.h>

extern "C" UINT_PTR __stack_chk_guard;

// The guard as the images' code reads it.
extern "C" __declspec(dllexport) UINT_PTR WINAPI StackGuardValue(void)
{
    return __stack_chk_guard;
}

// Copies count bytes of text into a 16-byte buffer on the stack; more than
// 16 runs over the frame's guard. The stores are volatile so that the
// compiler neither drops the copy nor proves the overflow.
extern "C" __declspec(dllexport) DWORD WINAPI CopyToStackBuffer(LPCSTR text, DWORD count)
{
    volatile CHAR buffer[16];
    for (DWORD i = 0; i < count; ++i)
        buffer[i] = text[i];
    return static_cast<BYTE>(buffer[0]);
}
