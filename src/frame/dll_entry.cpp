#include <windows.h>

#include "stack_guard.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

// The DLL's entry point (windows images): the stack guard is set before any
// guarded function runs, then DllMain does the rest.
extern "C" __attribute__((no_stack_protector)) BOOL WINAPI DllEntry(HINSTANCE instance, DWORD reason,
                                                                   LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH)
        SetStackGuard();
    return DllMain(instance, reason, reserved);
}
