#include "rules.h"

BOOL IsNewerCopy(DWORD high, DWORD low, DWORD bestHigh, DWORD bestLow)
{
    return high > bestHigh || (high == bestHigh && low > bestLow);
}
