#include "FreeTypeLibrary.h"

#include <ft2build.h>
#include FT_BITMAP_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>
#include <vector>

namespace {

// FT_Outline_New's largest block is its point array.
FT_Error new_outline(FT_Library library, FT_UInt points)
{
    FT_Outline outline;
    FT_Error error = FT_Outline_New(library, points, 1, &outline);
    if (!error)
        FT_Outline_Done(library, &outline);
    return error;
}

// Converts an 8-bit bitmap of the given rows into target, one byte per
// texel with rows aligned to one byte: the target's buffer is allocated
// the first time and reallocated when the size changes.
FT_Error convert(FT_Library library, unsigned rows, unsigned width, FT_Bitmap* target)
{
    std::vector<unsigned char> texels(static_cast<size_t>(rows) * width, 7);
    FT_Bitmap source;
    FT_Bitmap_Init(&source);
    source.rows = rows;
    source.width = width;
    source.pitch = static_cast<int>(width);
    source.buffer = texels.data();
    source.num_grays = 256;
    source.pixel_mode = FT_PIXEL_MODE_GRAY;
    return FT_Bitmap_Convert(library, &source, target, 1);
}

} // namespace

TEST(FreeTypeLibrary, BlocksUpToTheLimitAreGrantedAndLargerOnesRefused)
{
    const FT_UInt points = 20000;
    const size_t block = points * sizeof(FT_Vector);
    struct Case {
        size_t limit;
        bool granted;
    };
    for (const Case& c : { Case{ block, true }, Case{ block - 1, false } }) {
        SCOPED_TRACE(c.limit);
        FreeTypeLibrary freetype(c.limit);
        const FT_Error error = new_outline(freetype.get(), points);
        if (c.granted) {
            EXPECT_EQ(0, error);
            EXPECT_EQ(block, freetype.requests().largest_granted);
            EXPECT_EQ(0u, freetype.requests().largest_refused);
        } else {
            EXPECT_EQ(FT_Err_Out_Of_Memory, error);
            EXPECT_EQ(block, freetype.requests().largest_refused);
            EXPECT_LT(freetype.requests().largest_granted, block);
        }
    }
}

TEST(FreeTypeLibrary, GrowingABlockBeyondTheLimitFailsAndKeepsTheOldOne)
{
    const size_t limit = 64 * 1024;
    FreeTypeLibrary freetype(limit);
    FT_Bitmap target;
    FT_Bitmap_Init(&target);
    ASSERT_EQ(0, convert(freetype.get(), 16, 16, &target));
    ASSERT_EQ(0, convert(freetype.get(), 256, 256, &target));  // exactly the limit
    EXPECT_EQ(limit, freetype.requests().largest_granted);

    EXPECT_EQ(FT_Err_Out_Of_Memory, convert(freetype.get(), 257, 256, &target));
    EXPECT_EQ(limit + 256, freetype.requests().largest_refused);
    // The block FreeType holds is still the last one granted, whole.
    ASSERT_NE(nullptr, target.buffer);
    EXPECT_EQ(7, target.buffer[limit - 1]);
    FT_Bitmap_Done(freetype.get(), &target);
}
