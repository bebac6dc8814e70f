#ifndef DEMO_LOGOBITMAP_H
#define DEMO_LOGOBITMAP_H

#include <vector>

// A decoded picture (rows tightly packed: grey, grey+alpha, RGB or RGBA)
// laid out the way GDI reads a top-down BI_RGB bitmap: rows padded to four
// bytes, channels in blue-green-red(-alpha) order, 8-bit grey through a
// grey colour table, grey+alpha widened to 32 bits.
class LogoBitmap {
public:
    // Reads exactly width * height * bpp / 8 bytes of pixels. Leaves the
    // bitmap empty (valid() false) for a depth or size it cannot lay out.
    LogoBitmap(const void* pixels, int width, int height, int bpp);

    bool valid() const { return bits != 0; }
    int row_bytes() const;

    int width;
    int height;
    int bits;  // 8 (with a grey table), 24 or 32; 0 when empty
    std::vector<unsigned char> pixels;

private:
    void convert(const unsigned char* source, int bpp);
};

#endif
