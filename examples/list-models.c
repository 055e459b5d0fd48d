/* Lists the printer models of the database, the way a program calls
 * QUVDB32: ask for the size, allocate, enumerate, print. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>
#include "quvdb32.h"

/* Goes through the database twice, first for the names as one text and then for the full records,
   each time with a NULL query that sizes the buffer for the second call. A failure at any step
   ends the program with 1. */
int main(void)
{
    LONG size = 0;
    DWORD models = EnumPrinterModel(NULL, &size);
    if (models == 0) {
        fprintf(stderr, "no models: error %lu\n", (unsigned long)GetLastError());
        return 1;
    }
    char *names = (char *)malloc((size_t)size);
    /* size goes in as the capacity in bytes, ending NUL included; a list that no longer fits
       returns 0 and so fails the comparison. */
    if (names == NULL || EnumPrinterModel(names, &size) != models) {
        fprintf(stderr, "cannot list the models: error %lu\n", (unsigned long)GetLastError());
        return 1;
    }
    printf("%lu models: %s\n", (unsigned long)models, names);
    free(names);

    LONG count = 0;
    if (!EnumPrinterDB(NULL, &count)) {
        fprintf(stderr, "cannot count the models: error %lu\n", (unsigned long)GetLastError());
        return 1;
    }
    /* count is in records, not bytes. */
    PRINTERDB_RECORD *records = (PRINTERDB_RECORD *)calloc((size_t)count, sizeof(*records));
    if (records == NULL || !EnumPrinterDB(records, &count)) {
        fprintf(stderr, "cannot read the models: error %lu\n", (unsigned long)GetLastError());
        return 1;
    }
    for (LONG i = 0; i < count; ++i) {
        /* One byte per group, highest first: 0x01010200 prints as 1.1.2.0. */
        DWORD v = records[i].Version;
        printf("%-24s main %-14s resources %-14s needs %lu.%lu.%lu.%lu\n", records[i].ModelName,
               records[i].LoadDLL, records[i].ResDLL, (unsigned long)(v >> 24),
               (unsigned long)(v >> 16 & 0xFF), (unsigned long)(v >> 8 & 0xFF),
               (unsigned long)(v & 0xFF));
    }
    free(records);
    return 0;
}
