// The step the two enumerations share: the section list read once and
// walked twice, into records of their own.
#ifndef QUVDB_ENUMERATE_H
#define QUVDB_ENUMERATE_H

#include "../database/database.h"

typedef struct MODEL_TABLE {
    LPSTR List;                 // section-name list, or null
    PRINTERDB_RECORD *Records;  // Count records, or null
    LONG Count;                 // models counted so far
} MODEL_TABLE;

// Reads the list into table->List and counts the models. FALSE: no list.
BOOL CountModels(MODEL_TABLE *table);

// Takes the record block and fills it. FALSE: no memory, or the walk failed.
BOOL FillModels(MODEL_TABLE *table);

// Releases what the table holds.
void ReleaseModels(MODEL_TABLE *table);

#endif
