#ifndef DEMO_PNGIMAGE_H
#define DEMO_PNGIMAGE_H

#include "Image.h"

#include <png.h>

class File;

// A PNG picture decoded from the bytes of a File: palettes and low bit
// depths expanded, 16-bit channels reduced to 8, transparency as alpha.
// The File stays the caller's.
class PNGImage : public Image {
public:
    explicit PNGImage(File* file);
    ~PNGImage() override;
    void* get_data() override { return pixels; }

    unsigned char* pixels;

    // libpng callbacks. They run inside libpng's frames and never throw:
    // errors jump back to the decoding frame.
    static void read_data(png_structp png, png_bytep destination, png_size_t length);
    static void error_function(png_structp png, png_const_charp message);
    static void warning_function(png_structp png, png_const_charp message);

    // libpng's memory. The library reads a chunk's length and allocates
    // that much before its data comes, so a few bytes could ask for 2 GiB:
    // requests beyond any row or chunk of a usable picture fail instead
    // (libpng then skips an ancillary chunk, or stops with an error).
    static const png_alloc_size_t max_library_allocation = png_alloc_size_t(16) << 20;
    static png_voidp allocate(png_structp png, png_alloc_size_t size);
    static void release_memory(png_structp png, png_voidp memory);
};

#endif
