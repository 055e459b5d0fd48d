/* The stand-in's growable arrays: one rule for how a block grows. */
#include <stdint.h>
#include <stdlib.h>

#include "host_internal.h"

// Enlarges an array through realloc and updates *capacity alone; the caller must store the
// returned pointer.
void *HostGrow(void *items, size_t *capacity, size_t needed, size_t itemSize, size_t first)
{
    if (needed <= *capacity)
        return items;
    if (itemSize == 0 || needed > SIZE_MAX / itemSize)
        return NULL;
    size_t grown = *capacity ? *capacity : first;
    // From 16, a need of 40 gives 32, then 64; first must be above 0, or doubling never ends.
    while (grown < needed)
        grown = grown <= SIZE_MAX / itemSize / 2 ? grown * 2 : needed;
    void *bigger = realloc(items, grown * itemSize);
    if (bigger != NULL)
        *capacity = grown;
    return bigger;
}
