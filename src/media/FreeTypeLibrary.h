#ifndef DEMO_FREETYPELIBRARY_H
#define DEMO_FREETYPELIBRARY_H

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstddef>

// A FreeType instance with memory of its own: any single block over the
// limit is refused, so a hostile font cannot make FreeType ask malloc for
// gigabytes; the call that wanted it fails with an out-of-memory error.
class FreeTypeLibrary {
public:
    // The largest block FreeType was really given, and the largest it
    // asked for and was refused.
    struct Requests {
        std::size_t largest_granted = 0;
        std::size_t largest_refused = 0;
    };

    explicit FreeTypeLibrary(std::size_t block_limit);
    ~FreeTypeLibrary();

    FT_Library get() const { return library; }
    const Requests& requests() const { return asked; }

private:
    static void* allocate(FT_Memory memory, long size);
    static void release(FT_Memory memory, void* block);
    static void* reallocate(FT_Memory memory, long old_size, long new_size, void* block);
    bool admit(long size);
    void* handed_out(void* block, long size);

    std::size_t limit;
    Requests asked;
    FT_MemoryRec_ memory;
    FT_Library library;

    FreeTypeLibrary(const FreeTypeLibrary&) = delete;
    FreeTypeLibrary& operator=(const FreeTypeLibrary&) = delete;
};

#endif
