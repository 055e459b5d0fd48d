/* The entry of the caller without C runtime. The linker takes the console
 * subsystem from the presence of main, and mainCRTStartup as its default
 * entry point, which here ends the process with main's status. */
#include <windows.h>

int CallExports(void);

int main(void)
{
    return CallExports();
}

void mainCRTStartup(void)
{
    ExitProcess((UINT)main());
}
