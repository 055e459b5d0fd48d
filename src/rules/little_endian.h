/* The one pair of little-endian readers of the library, the stand-in and
 * the tests: PE headers, resource directories and version blocks are
 * stored low byte first. The caller has checked that the bytes lie inside
 * its block. Plain C, no platform call. */
#ifndef QUVDB_LITTLE_ENDIAN_H
#define QUVDB_LITTLE_ENDIAN_H

#include <stdint.h>

static inline uint16_t ReadLittle16(const unsigned char *p)
{
    return (uint16_t)(p[0] | (p[1] << 8));
}

static inline uint32_t ReadLittle32(const unsigned char *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

#endif
