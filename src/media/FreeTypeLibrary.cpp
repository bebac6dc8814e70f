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
    if (size >= 0 && bytes <= limit)
        return true;
    if (bytes > asked.largest_refused)
        asked.largest_refused = bytes;
    return false;
}

// Counted only once FreeType holds the block, so that the record shows
// what it was really given.
void* FreeTypeLibrary::handed_out(void* block, long size)
{
    const std::size_t bytes = static_cast<std::size_t>(size);
    if (block && bytes > asked.largest_granted)
        asked.largest_granted = bytes;
    return block;
}

void* FreeTypeLibrary::allocate(FT_Memory memory, long size)
{
    FreeTypeLibrary* self = static_cast<FreeTypeLibrary*>(memory->user);
    if (!self->admit(size))
        return nullptr;
    return self->handed_out(std::malloc(static_cast<std::size_t>(size)), size);
}

void FreeTypeLibrary::release(FT_Memory, void* block)
{
    std::free(block);
}

// On failure FreeType keeps the old block, as with realloc.
void* FreeTypeLibrary::reallocate(FT_Memory memory, long, long new_size, void* block)
{
    FreeTypeLibrary* self = static_cast<FreeTypeLibrary*>(memory->user);
    if (!self->admit(new_size))
        return nullptr;
    return self->handed_out(std::realloc(block, static_cast<std::size_t>(new_size)), new_size);
}
