/*
 * Converts a tightly packed decoded picture into the padded, top-down layout that GDI reads. The
 * constructor maps the input depth to an output depth and checks the sizes, including overflow of
 * the byte counts. It then sizes the buffer from row_bytes, and convert copies the pixels row by
 * row.
 */
#include "LogoBitmap.h"

#include "Image.h"

#include <cstddef>

namespace {

// Grey stays 8 bits and RGB stays 24; grey+alpha and RGBA become 32. Any other depth gives 0,
// which marks the bitmap empty.
int bitmap_bits(int bpp)
{
    switch (bpp) {
    case 8:
        return 8;
    case 24:
        return 24;
    case 16:
    case 32:
        return 32;
    default:
        return 0;
    }
}

// GDI's row lengths are ints; keep every row, padding included, well inside.
const int max_width = 1 << 28;

} // namespace

LogoBitmap::LogoBitmap(const void* source, int width, int height, int bpp)
    : width(width), height(height), bits(bitmap_bits(bpp))
{
    std::size_t source_bytes = 0;
    std::size_t bitmap_bytes = 0;
    if (!bits || width <= 0 || height <= 0 || width > max_width
        || !picture_bytes(width, height, bpp, &source_bytes)
        || !multiply_size(static_cast<std::size_t>(row_bytes()), static_cast<std::size_t>(height), 1,
                          &bitmap_bytes)) {
        // Any failed check, including an overflowing byte count, leaves the bitmap empty.
        bits = 0;
        return;
    }
    // Zero-filled, so the padding at the end of each row is defined.
    pixels.assign(bitmap_bytes, 0);
    convert(static_cast<const unsigned char*>(source), bpp);
}

int LogoBitmap::row_bytes() const
{
    // Row length rounded up to a multiple of four: width 5 at 24 bits is 15 bytes, padded to 16.
    return (width * (bits / 8) + 3) / 4 * 4;
}

void LogoBitmap::convert(const unsigned char* source, int bpp)
{
    const std::size_t in_pixel = static_cast<std::size_t>(bpp / 8);
    const std::size_t out_pixel = static_cast<std::size_t>(bits / 8);
    const std::size_t count = static_cast<std::size_t>(width);
    for (int y = 0; y < height; ++y) {
        // Input rows have no padding, so row y starts at y * width * in_pixel.
        const unsigned char* in = source + static_cast<std::size_t>(y) * count * in_pixel;
        unsigned char* out = pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(row_bytes());
        for (std::size_t x = 0; x < count; ++x, in += in_pixel, out += out_pixel) {
            switch (bpp) {
            case 8:
                out[0] = in[0];
                break;
            case 16:
                // Grey goes into blue, green and red, and alpha into the fourth byte.
                out[0] = out[1] = out[2] = in[0];
                out[3] = in[1];
                break;
            case 24:
                // Red and blue trade places to give GDI's blue-green-red order.
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                break;
            case 32:
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                out[3] = in[3];
                break;
            }
        }
    }
}
