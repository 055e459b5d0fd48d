/* Reading a PE file's version resource (pe_resource.cpp). */
#ifndef QUVDB_HOST_PE_RESOURCE_H
#define QUVDB_HOST_PE_RESOURCE_H

#include <stddef.h>
#include <stdint.h>

#include <windows.h>

/* The size of the file's version resource in *size and, when out is not
 * NULL, its first length bytes (at most *size) copied to out, read as the
 * loader maps the image. FALSE, with *error set, when the file has none,
 * cannot be read, or the bytes lie where the image maps nothing. */
BOOL HostVersionResource(const char *hostPath, uint32_t *size, void *out, size_t length, DWORD *error);

#endif
