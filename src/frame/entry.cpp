#include <windows.h>

// Nothing is prepared at load and nothing released at unload: every export
// works from its arguments and the database file alone.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)instance;
    (void)reason;
    (void)reserved;
    return TRUE;
}
