/*
 * Holds bytes in memory, setting the optional flag false when built and true when destroyed.
 */
#include "MemoryFile.h"

#include <utility>

MemoryFile::MemoryFile(std::string bytes, bool* deleted)
    : bytes(std::move(bytes)), deleted(deleted)
{
    if (deleted)
        *deleted = false;
}

MemoryFile::~MemoryFile()
{
    if (deleted)
        *deleted = true;
}
