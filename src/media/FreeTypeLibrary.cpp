#include "FreeTypeLibrary.h"

#include "Exception.h"

#include FT_MODULE_H

#include <cstdlib>

FreeTypeLibrary::FreeTypeLibrary(std::size_t block_limit) : limit(block_limit), library(nullptr)
{
    memory.user = this;
    memory.alloc = allocate;
    memory.free = release;
    memory.realloc = reallocate;
    if (FT_New_Library(&memory, &library))
        throw new FatalException("FreeType init failed.");
    FT_Add_Default_Modules(library);
    // As FT_Init_FreeType does: users may tune FreeType through
    // FREETYPE_PROPERTIES, and the text looks as they chose.
    FT_Set_Default_Properties(library);
}

FreeTypeLibrary::~FreeTypeLibrary()
{
    FT_Done_Library(library);
}

bool FreeTypeLibrary::admit(long size)
{
    const std::size_t bytes = size < 0 ? 0 : static_cast<std::size_t>(size);
    if (size < 0 || bytes > limit) {
        if (bytes > asked.largest_refused)
            asked.largest_refused = bytes;
        return false;
    }
    if (bytes > asked.largest_granted)
        asked.largest_granted = bytes;
    return true;
}

void* FreeTypeLibrary::allocate(FT_Memory memory, long size)
{
    if (!static_cast<FreeTypeLibrary*>(memory->user)->admit(size))
        return nullptr;
    return std::malloc(static_cast<std::size_t>(size));
}

void FreeTypeLibrary::release(FT_Memory, void* block)
{
    std::free(block);
}

// On failure FreeType keeps the old block, as with realloc.
void* FreeTypeLibrary::reallocate(FT_Memory memory, long, long new_size, void* block)
{
    if (!static_cast<FreeTypeLibrary*>(memory->user)->admit(new_size))
        return nullptr;
    return std::realloc(block, static_cast<std::size_t>(new_size));
}
