/* Holds a file or folder open, sharing nothing, until a release file
 * appears: what other programs meet meanwhile is a file or folder that is
 * there but cannot be opened. (Wine run by root ignores file modes but
 * keeps share modes.)
 *   hold_open PATH READY RELEASE
 * READY is made once PATH is held; RELEASE is waited for, a minute at most. */
#include <stdio.h>
#include <windows.h>

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: hold_open PATH READY RELEASE\n");
        return 2;
    }
    HANDLE held = CreateFileA(argv[1], GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (held == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "hold_open: %s cannot be opened: error %lu\n", argv[1], GetLastError());
        return 1;
    }
    HANDLE ready = CreateFileA(argv[2], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (ready == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "hold_open: %s cannot be made: error %lu\n", argv[2], GetLastError());
        return 1;
    }
    CloseHandle(ready);
    for (int i = 0; i < 1200 && GetFileAttributesA(argv[3]) == INVALID_FILE_ATTRIBUTES; i++)
        Sleep(50);
    CloseHandle(held);
    return 0;
}
