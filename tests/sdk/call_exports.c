/* Calls each of the five exports once through an import library and prints
 * what each returned and the last-error code, one line each. Uses nothing
 * of a C runtime, so that it builds the same with a C runtime (MinGW) and
 * without one (clang and lld-link, entry point in entry.c). */
#include <windows.h>
#include "quvdb32.h"

int CallExports(void);

static void Write(const char *text)
{
    DWORD length = 0, written = 0;
    while (text[length] != '\0')
        ++length;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, length, &written, 0);
}

static void WriteNumber(DWORD value)
{
    char digits[12];
    int at = (int)sizeof(digits) - 1;
    digits[at] = '\0';
    do {
        digits[--at] = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
    Write(digits + at);
}

/* One line: the export's name, its result and the last-error code. */
static void Report(const char *name, DWORD result)
{
    DWORD error = GetLastError();
    Write(name);
    Write(" ");
    WriteNumber(result);
    Write(" ");
    WriteNumber(error);
    Write("\n");
}

/* Every call here fails or succeeds the same way whatever the database
 * holds, so the lines do not depend on the test prefix. */
int CallExports(void)
{
    PRINTERDB_RECORD record;
    MODEL_SOURCE source;
    LONG size = 0, length = 0;
    char text[] = "Laser 4000";
    void *slots[5];
    char name[16];

    SetLastError(0xDEAD);
    Report("EnumPrinterModel", EnumPrinterModel(0, 0));
    SetLastError(0xDEAD);
    Report("EnumPrinterDB", (DWORD)EnumPrinterDB(&record, 0));
    SetLastError(0xDEAD);
    Report("GetPrinterDB", (DWORD)GetPrinterDB("QUVDB caller check: no such model", &record));
    SetLastError(0xDEAD);
    Report("GetResDLLName", (DWORD)GetResDLLName("", 0, &size, 0, &size));

    /* Tag 1: the text's address in the fifth slot. */
    slots[0] = slots[1] = slots[2] = slots[3] = 0;
    slots[4] = text;
    source.Tag = 1;
    source.Reserved[0] = source.Reserved[1] = source.Reserved[2] = 0;
    source.Data = slots;
    SetLastError(0xDEAD);
    Report("GetPrinterModelName", (DWORD)GetPrinterModelName(&source, name, sizeof(name), &length));
    Write("name ");
    Write(name);
    Write(" length ");
    WriteNumber((DWORD)length);
    Write("\n");
    return 0;
}
