// The entry point of quvdb.exe (windows): the stack guard is set before the
// C runtime starts and calls main, so that no guarded frame is on the stack
// when it changes. The tool carries the library's guard and failure
// function: the toolchain's libssp ends an overflow with an illegal
// instruction (and imports ADVAPI32), not with the status the system's own
// check gives.
#include <windows.h>

#include "../../src/frame/stack_guard.h"

extern "C" int mainCRTStartup(void);

extern "C" __attribute__((no_stack_protector)) int ToolEntry(void)
{
    SetStackGuard();
    return mainCRTStartup();
}
