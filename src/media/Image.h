#ifndef DEMO_IMAGE_H
#define DEMO_IMAGE_H

#include <cstddef>

// A decoded picture: 8-bit channels, rows top to bottom, tightly packed.
// 8 bpp = luminance; 16 = luminance, alpha; 24 = RGB; 32 = RGBA.
class Image {
public:
    virtual ~Image() {}
    virtual void* get_data() = 0;

    int get_width() const { return width; }
    int get_height() const { return height; }
    int get_bpp() const { return bpp; }

    // Decodes the named picture ("name.jpg", "name.png", or "colour:alpha").
    // The caller owns the result; failures throw, never NULL.
    static Image* load(const char* name);

    int width;
    int height;
    int bpp;

protected:
    Image() {}

private:
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
};

// The largest pixel block a picture or a text line may take: an 8192 x 8192
// RGBA picture, beyond any texture or background a show can use. Larger
// ones are refused as if memory had run out, before they are allocated.
const std::size_t max_picture_bytes = std::size_t(256) << 20;

// *result = a * b * c in size_t; false when that does not fit.
bool multiply_size(std::size_t a, std::size_t b, std::size_t c, std::size_t* result);

// Bytes of a width x height picture of bpp bits per pixel; false on overflow
// or a negative side.
bool picture_bytes(int width, int height, int bpp, std::size_t* result);

#endif
