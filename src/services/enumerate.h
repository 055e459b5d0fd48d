// The step the two enumerations share: the section list read once and
// walked twice, a counting walk that reads no keys and a filling walk (into
// records of their own for EnumPrinterDB, into the caller's text for
// EnumPrinterModel).
#ifndef QUVDB_ENUMERATE_H
#define QUVDB_ENUMERATE_H

#include "../database/database.h"

typedef struct MODEL_TABLE {
    LPSTR List;                 // section-name list, or null
    PRINTERDB_RECORD *Records;  // Count records, or null
    LONG Count;                 // models counted so far
} MODEL_TABLE;

// Sets up an empty table and reads the list into table->List. FALSE: no
// list (the table is still set up and may be released).
BOOL ReadModelList(MODEL_TABLE *table);

// Counts the models of the list into table->Count.
BOOL CountModels(MODEL_TABLE *table);

// Whether the counted models' records fit the address space: a list of more
// names fails as for want of memory.
BOOL ModelRecordsFit(const MODEL_TABLE *table);

// Takes the record block and fills it: the names, and with readKeys the
// three keys of each model. FALSE: no memory, or the walk failed.
BOOL FillModels(MODEL_TABLE *table, BOOL readKeys);

// Releases what the table holds.
void ReleaseModels(MODEL_TABLE *table);

#endif
