#include "enumerate.h"

BOOL ReadModelList(MODEL_TABLE *table)
{
    table->List = ReadSectionList();
    table->Records = NULL;
    table->Count = 0;
    return table->List != NULL;
}

BOOL CountModels(MODEL_TABLE *table)
{
    return WalkSectionList(table->List, NULL, &table->Count, FALSE);
}

BOOL ModelRecordsFit(const MODEL_TABLE *table)
{
    return static_cast<DWORD>(table->Count) <= 0xFFFFFFFFu / sizeof(PRINTERDB_RECORD);
}

BOOL FillModels(MODEL_TABLE *table, BOOL readKeys)
{
    DWORD count = static_cast<DWORD>(table->Count);
    if (!ModelRecordsFit(table))
        return FALSE;
    table->Records = static_cast<PRINTERDB_RECORD *>(
        GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, count * sizeof(PRINTERDB_RECORD)));
    if (table->Records == NULL)
        return FALSE;
    LONG filled = table->Count;
    return WalkSectionList(table->List, table->Records, &filled, readKeys);
}

void ReleaseModels(MODEL_TABLE *table)
{
    if (table->Records != NULL)
        GlobalFree(table->Records);
    if (table->List != NULL)
        GlobalFree(table->List);
    table->Records = NULL;
    table->List = NULL;
}
