#include "frame.h"

// The library writes no log: failure points pass their text here, and the
// reason reaches the caller through the last-error code alone.
void Trace(LPCSTR text)
{
    (void)text;
}
