/*
 * Checks that LogoBitmap turns a raw picture of 8, 16, 24 or 32 bits per pixel into rows GDI can
 * draw, with each row padded to a multiple of 4 bytes, and that it rejects depths and sizes it
 * cannot take. Each picture is handed over through a GuardedCopy, so reading even one byte past
 * its end faults and stops the test. The expected outputs show the conversions: grey with alpha is
 * widened to four bytes, and colour pixels are stored blue first.
 */
#include "LogoBitmap.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A copy of bytes whose last byte is followed by a page nobody may read.
class GuardedCopy {
public:
    // The bytes are placed at the end of the last readable page, right against a no-access page.
    explicit GuardedCopy(const std::vector<unsigned char>& bytes)
    {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        page = info.dwPageSize;
        // Whole pages that hold the bytes, plus one more for the guard; for 6 bytes and 4096-byte
        // pages, (6 + 4095) / 4096 + 1 = 2.
        size_t pages = (bytes.size() + page - 1) / page + 1;
        base = static_cast<unsigned char*>(VirtualAlloc(nullptr, pages * page, MEM_COMMIT | MEM_RESERVE,
                                                        PAGE_READWRITE));
        DWORD old;
        // The tests assert on this, so a guard page that could not be set fails the case instead
        // of quietly checking nothing.
        guarded = base && VirtualProtect(base + (pages - 1) * page, page, PAGE_NOACCESS, &old);
        // The last byte of the copy sits just before the guard page; for 6 bytes that is offset
        // 4096 - 6 = 4090 from base.
        data = base + (pages - 1) * page - bytes.size();
        if (base)
            std::memcpy(data, bytes.data(), bytes.size());
    }
    ~GuardedCopy()
    {
        // MEM_RELEASE requires a size of 0 and frees every page of the reservation, guard page
        // included.
        if (base)
            VirtualFree(base, 0, MEM_RELEASE);
    }
    unsigned char* base;
    unsigned char* data;
    size_t page;
    bool guarded;
};

// One picture, the depth LogoBitmap is expected to choose and the exact bytes it should produce.
struct LayoutCase {
    const char* name;
    int width;
    int height;
    int bpp;
    std::vector<unsigned char> pixels;
    int bits;
    std::vector<unsigned char> bitmap;  // rows padded to 4 bytes
};

TEST(LogoBitmapTest, PicturesAreLaidOutForGdiReadingOnlyThePicture)
{
    // For example, 3 grey pixels make 3 bytes, padded to 4: {1, 2, 3, 0}. A 16-bit pixel (10, 200)
    // becomes 10, 10, 10, 200. A 24-bit row of 3 pixels is 9 bytes with red and blue swapped,
    // padded to 12.
    const LayoutCase cases[] = {
        {"8-bit grey, rows padded", 3, 2, 8, {1, 2, 3, 4, 5, 6}, 8, {1, 2, 3, 0, 4, 5, 6, 0}},
        {"8-bit grey, one pixel", 1, 1, 8, {77}, 8, {77, 0, 0, 0}},
        {"16-bit grey and alpha widened to 32 bits", 2, 1, 16, {10, 200, 30, 40},
         32, {10, 10, 10, 200, 30, 30, 30, 40}},
        {"16-bit, odd width", 1, 2, 16, {5, 6, 7, 8}, 32, {5, 5, 5, 6, 7, 7, 7, 8}},
        {"24-bit, odd width, blue first", 3, 2, 24,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19}, 24,
         {3, 2, 1, 6, 5, 4, 9, 8, 7, 0, 0, 0, 13, 12, 11, 16, 15, 14, 19, 18, 17, 0, 0, 0}},
        {"24-bit, width 4 needs no padding", 4, 1, 24, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 24,
         {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}},
        {"32-bit, blue first, alpha kept", 2, 1, 32, {1, 2, 3, 4, 5, 6, 7, 8}, 32, {3, 2, 1, 4, 7, 6, 5, 8}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        GuardedCopy copy(c.pixels);
        ASSERT_TRUE(copy.guarded);
        // Any read past the input's last byte lands on the guard page.
        LogoBitmap bitmap(copy.data, c.width, c.height, c.bpp);
        ASSERT_TRUE(bitmap.valid());
        EXPECT_EQ(bitmap.bits, c.bits);
        EXPECT_EQ(bitmap.pixels, c.bitmap);
    }
}

TEST(LogoBitmapTest, LargerOddSizesStopAtThePicturesEnd)
{
    for (int bpp : {8, 16, 24, 32}) {
        for (int width : {1, 3, 97, 255}) {
            SCOPED_TRACE(testing::Message() << bpp << " bpp, width " << width);
            const int height = 5;
            // width * height * bytes per pixel, with no padding in the input, so the picture ends
            // exactly at the guard page.
            std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * (bpp / 8));
            for (size_t i = 0; i < pixels.size(); ++i)
                pixels[i] = static_cast<unsigned char>(i * 7);
            GuardedCopy copy(pixels);
            ASSERT_TRUE(copy.guarded);
            LogoBitmap bitmap(copy.data, width, height, bpp);
            ASSERT_TRUE(bitmap.valid());
            // Every output row is padded to a multiple of 4 bytes, even for widths such as 97 or
            // 255.
            EXPECT_EQ(bitmap.row_bytes() % 4, 0);
            EXPECT_EQ(bitmap.pixels.size(), static_cast<size_t>(bitmap.row_bytes()) * height);
            // The last pixel of the last row, read from the picture's last bytes.
            const unsigned char* last = copy.data + pixels.size() - bpp / 8;
            const unsigned char* out =
                bitmap.pixels.data() + static_cast<size_t>(bitmap.row_bytes()) * (height - 1)
                + static_cast<size_t>(width - 1) * (bitmap.bits / 8);
            // For 24 and 32 bits the first output byte is blue, which is input byte 2. For 8 and
            // 16 bits it is the grey value, input byte 0.
            EXPECT_EQ(out[0], bpp >= 24 ? last[2] : last[0]);
        }
    }
}

TEST(LogoBitmapTest, DepthsAndSizesGdiCannotTakeLeaveItEmpty)
{
    const unsigned char pixel[4] = {1, 2, 3, 4};
    struct {
        int width, height, bpp;
    } cases[] = {{1, 1, 12}, {1, 1, 0}, {0, 1, 24}, {1, 0, 24}, {-1, 1, 8}, {1 << 29, 1, 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bpp);
        LogoBitmap bitmap(pixel, c.width, c.height, c.bpp);
        EXPECT_FALSE(bitmap.valid());
        // A rejected picture leaves no pixel data behind.
        EXPECT_TRUE(bitmap.pixels.empty());
    }
}

} // namespace
