// The stack guard of the PE images. With -fstack-protector-strong the
// compiler stores __stack_chk_guard in the frame of every function with an
// array or an address-taken local, and calls __stack_chk_fail when the copy
// has changed by the function's return. The DLL links no C runtime, and the
// toolchain's libssp keeps its guard at 0 under the DLL's own entry point
// (its constructor never runs), so the images carry these few lines: KERNEL32
// only, as every supported system offers it.
#include <windows.h>

#include "stack_guard.h"

extern "C" {
UINT_PTR __stack_chk_guard;
__attribute__((noreturn)) void __stack_chk_fail(void);
}

// The frame that sets the guard must not be guarded itself: its copy would
// be the old guard. Nothing here is secret from the process; it only has to
// differ from run to run, so that an overflow cannot know it beforehand:
// the address of a local (stack randomisation), the counters and the clock.
__attribute__((no_stack_protector)) void SetStackGuard(void)
{
    LARGE_INTEGER counter;
    counter.QuadPart = 0;
    QueryPerformanceCounter(&counter);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULONGLONG mixed = reinterpret_cast<UINT_PTR>(&counter);
    const ULONGLONG parts[] = {static_cast<ULONGLONG>(counter.QuadPart),
                               static_cast<ULONGLONG>(now.dwHighDateTime) << 32 | now.dwLowDateTime,
                               GetTickCount(), GetCurrentProcessId(),
                               static_cast<ULONGLONG>(GetCurrentThreadId()) << 32};
    for (ULONGLONG part : parts)
        mixed = (mixed ^ part) * 0x9E3779B97F4A7C15ULL; // an odd multiplier spreads every bit
    UINT_PTR guard = static_cast<UINT_PTR>(mixed ^ (mixed >> 32));
    __stack_chk_guard = guard != 0 ? guard : 0x2B992DDFu;
}

// A smashed frame: the process ends at once with the status the system's
// own stack-cookie check ends it with (STATUS_STACK_BUFFER_OVERRUN). Nothing
// else runs: no unwinding, no handler, no DLL detach.
extern "C" __attribute__((noreturn, no_stack_protector)) void __stack_chk_fail(void)
{
    for (;;)
        TerminateProcess(GetCurrentProcess(), 0xC0000409);
}
