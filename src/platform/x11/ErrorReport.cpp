/*
 * Writes the message of an exception that nothing caught to standard error, as one line.
 */
#include "ErrorReport.h"

#include <cstdio>

void report_unhandled(const char* message)
{
    std::fprintf(stderr, "Unhandled exception: %s\n", message);
}
