/*
 * Returns the high-resolution counter and its frequency as plain 64-bit integers, so callers need
 * no windows.h.
 */
#include "PerformanceCounter.h"

#include <windows.h>

long long performance_counter()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

long long performance_frequency()
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
}
