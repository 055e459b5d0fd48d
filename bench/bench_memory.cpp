// Peak resident memory after the first and after 10,000 calls of each export
// (1,000 under Wine, where 50,000 calls would take minutes).
#include "bench_fixture.h"
#include "bench_scenarios.h"
#include "bench_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <psapi.h>
#endif

namespace {

#ifdef _WIN32
long PeakResidentKilobytes()
{
    PROCESS_MEMORY_COUNTERS counters;
    memset(&counters, 0, sizeof(counters));
    counters.cb = sizeof(counters);
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters)))
        return -1;
    // The platform gives the peak in bytes, so it is divided down to the kilobytes that the host's
    // reading has already.
    return (long)(counters.PeakWorkingSetSize / 1024);
}
#else
// Takes the peak from the VmHWM line of the status text, where atol skips the blanks after the
// colon and stops at the unit. The result stays -1 when the file cannot be opened or has no such
// line.
long PeakResidentKilobytes()
{
    FILE *status = fopen("/proc/self/status", "r");
    if (status == NULL)
        return -1;
    char line[256];
    long kilobytes = -1;
    while (fgets(line, sizeof(line), status) != NULL) {
        if (strncmp(line, "VmHWM:", 6) == 0)
            kilobytes = atol(line + 6);
    }
    fclose(status);
    return kilobytes;
}
#endif

} // namespace

void Memory()
{
    // The smallest database and tree: what is measured is growth, not size
    // (and 50,000 calls must not take minutes under Wine).
    WriteDatabase(1);
    WriteModule("windows\\system32\\" + std::string(kModule), 1, 1);
    WriteModule("windows\\system32\\" + std::string(kResource), 1, 1);
    TREE tree;
    GrowTree(&tree, kFilesPerFolder);
    // One model is in the database, so 16 records and 1,024 bytes of names leave room to spare,
    // and the buffers never grow between the two readings.
    g_records.assign(16, PRINTERDB_RECORD());
    g_names.assign(1024, '\0');
    struct CALL {
        const char *name;
        void (*call)();
    } calls[] = {
        {"EnumPrinterDB      ", CallEnumPrinterDB},
        {"EnumPrinterModel   ", CallEnumPrinterModel},
        {"GetPrinterDB       ", CallGetPrinterDB},
        {"GetResDLLName      ", CallGetResDLLName},
        {"GetPrinterModelName", CallGetPrinterModelName},
    };
#ifdef _WIN32
    const int kCalls = 1000; // each call takes milliseconds under Wine
#else
    const int kCalls = 10000;
#endif
    // A peak belongs to the whole process and does not fall between calls, so each export starts
    // from the height the earlier ones reached, and only a rise above that shows as growth. For
    // the same reason main's table runs this scenario before the larger ones.
    for (const CALL &c : calls) {
        c.call();
        long first = PeakResidentKilobytes();
        // Counts from 1 because the first call is already made: 1 + 9,999 gives the 10,000 of the
        // printed line.
        for (int i = 1; i < kCalls; i++)
            c.call();
        long last = PeakResidentKilobytes();
        printf("memory   %s peak resident %6ld KB after the first call, %6ld KB after %d: growth %ld KB\n",
               c.name, first, last, kCalls, last - first);
        // The names are padded for the columns, so the figure's name is cut at the first blank. A
        // name with no blank is kept whole, since find then gives npos.
        std::string name = c.name;
        Figure("memory." + name.substr(0, name.find(' ')) + ".growth-kb", (double)(last - first));
        fflush(stdout);
    }
    RemoveTreeContents();
    RemoveFile("windows\\system32\\" + std::string(kModule));
    RemoveFile("windows\\system32\\" + std::string(kResource));
}
