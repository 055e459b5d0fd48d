/* Reading a PE file's version resource (pe_resource.cpp). */
#ifndef QUVDB_HOST_PE_RESOURCE_H
#define QUVDB_HOST_PE_RESOURCE_H

#include <stdint.h>

#include <windows.h>

/* Where the file's version resource lies: its file offset and size. FALSE,
 * with *error set, when the file has none or cannot be read. */
BOOL HostLocateVersionResource(const char *hostPath, uint64_t *offset, uint32_t *size, DWORD *error);

/* Reads length bytes at offset of the file; FALSE if any lies past its end. */
BOOL HostReadFileRange(const char *hostPath, uint64_t offset, size_t length, void *out);

#endif
