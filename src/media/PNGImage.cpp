/*
 * Decodes a PNG held in memory through libpng into 8-bit channels at 8, 16, 24 or 32 bpp. All
 * libpng work runs in decode_png on a zeroed PNGDecoding record, so a longjmp from error_function
 * skips no destructor. The constructor copies the record's pixels and size into the picture and
 * turns the result code into a FatalException. read_data reads through the file-scope cursor and
 * limit that decode_png sets. The transformations are chosen to match choose_bpp, and libpng's row
 * size is checked against that choice before anything is written.
 */
#include "PNGImage.h"

#include "Exception.h"
#include "File.h"

#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The next unread byte of the PNG being decoded, and the end of its bytes.
// One picture is decoded at a time.
const unsigned char* png_read_cursor;
const unsigned char* png_read_limit;

enum PNGResult {
    png_decoded,
    png_no_read_struct,
    png_no_info_struct,
    png_failed,
    png_no_memory,
};

// Everything the decoding frame touches lives here, in plain C data, so a
// longjmp back into that frame skips no destructor and loses no value.
struct PNGDecoding {
    const unsigned char* data;
    std::size_t size;
    png_structp png;
    png_infop info;
    unsigned char* pixels;
    png_bytep* rows;
    int width;
    int height;
    int bpp;
};

int choose_bpp(int colour_type, bool transparency)
{
    switch (colour_type) {
    case PNG_COLOR_TYPE_GRAY:
        return transparency ? 16 : 8;
    case PNG_COLOR_TYPE_RGB:
        return transparency ? 32 : 24;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 16;
    // A palette is expanded to RGB, and then either its tRNS becomes alpha or a 0xFF filler is
    // added, so it always ends as RGBA.
    default:  // palette, RGBA
        return 32;
    }
}

void request_transformations(png_structp png, png_infop info, int bit_depth, int colour_type,
                             bool transparency)
{
    if (bit_depth == 16)
        png_set_scale_16(png);
    png_set_packing(png);
    bool palette = colour_type == PNG_COLOR_TYPE_PALETTE;
    // Expansion turns palette indices into RGB, grey below 8 bits into 8-bit grey, and a tRNS
    // chunk into an alpha channel.
    if (palette || (colour_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) || transparency)
        png_set_expand(png);
    if (palette && !transparency)
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);

    int intent = 0;
    // A picture marked sRGB gets no gamma correction. Otherwise the file's gamma is corrected for
    // a 2.2 screen, with 0.45455 used when png_get_gAMA finds no chunk.
    if (png_get_sRGB(png, info, &intent))
        return;
    double file_gamma = 0.45455;
    png_get_gAMA(png, info, &file_gamma);
    png_set_gamma(png, static_cast<double>(2.2f), file_gamma);
}

// Frees the row table and libpng's structures but not the pixels; only a failing path frees those.
void release(PNGDecoding* d)
{
    std::free(d->rows);
    d->rows = NULL;
    png_destroy_read_struct(&d->png, &d->info, NULL);
}

// Holds no C++ object: libpng errors longjmp back here.
PNGResult decode_png(PNGDecoding* d)
{
    d->png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, NULL, PNGImage::error_function,
                                      PNGImage::warning_function, NULL, PNGImage::allocate,
                                      PNGImage::release_memory);
    if (!d->png)
        return png_no_read_struct;
    d->info = png_create_info_struct(d->png);
    if (!d->info) {
        png_destroy_read_struct(&d->png, NULL, NULL);
        return png_no_info_struct;
    }
    // Every png_error after this point returns here, and the half-written pixels are dropped.
    if (setjmp(png_jmpbuf(d->png))) {
        release(d);
        std::free(d->pixels);
        d->pixels = NULL;
        return png_failed;
    }
    png_read_cursor = d->data;
    png_read_limit = d->data + d->size;
    png_set_read_fn(d->png, NULL, PNGImage::read_data);
    png_read_info(d->png, d->info);

    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bit_depth = 0;
    int colour_type = 0;
    png_get_IHDR(d->png, d->info, &width, &height, &bit_depth, &colour_type, NULL, NULL, NULL);
    // Sides are kept in int, so anything wider fails through the landing above.
    if (width > INT_MAX || height > INT_MAX)
        png_error(d->png, "Image too large");
    d->width = static_cast<int>(width);
    d->height = static_cast<int>(height);
    bool transparency = png_get_valid(d->png, d->info, PNG_INFO_tRNS) != 0;
    d->bpp = choose_bpp(colour_type, transparency);
    request_transformations(d->png, d->info, bit_depth, colour_type, transparency);
    png_set_interlace_handling(d->png);
    png_read_update_info(d->png, d->info);

    // libpng writes whole rows: its row size must be exactly ours.
    std::size_t stride = 0;
    std::size_t bytes = 0;
    // A 1000-pixel-wide 32 bpp picture has a 4000-byte stride. One whose total exceeds
    // max_picture_bytes is refused as out of memory before anything is allocated.
    if (!picture_bytes(d->width, 1, d->bpp, &stride) || !picture_bytes(d->width, d->height, d->bpp, &bytes)
        || bytes > max_picture_bytes) {
        release(d);
        return png_no_memory;
    }
    // If the transformations did not give exactly bpp / 8 channels of 8 bits, png_error jumps to
    // the landing instead of letting libpng write rows of another size.
    if (png_get_rowbytes(d->png, d->info) != stride || png_get_bit_depth(d->png, d->info) != 8
        || png_get_channels(d->png, d->info) != d->bpp / 8)
        png_error(d->png, "Unexpected row size");

    std::size_t table = 0;
    d->pixels = static_cast<unsigned char*>(std::malloc(bytes ? bytes : 1));
    if (d->pixels && multiply_size(height, sizeof(png_bytep), 1, &table))
        d->rows = static_cast<png_bytep*>(std::malloc(table ? table : 1));
    // d was zeroed, so rows is still NULL when either allocation failed.
    if (!d->rows) {
        release(d);
        std::free(d->pixels);
        d->pixels = NULL;
        return png_no_memory;
    }
    // Each row pointer lies stride bytes past the one before, top row first.
    for (png_uint_32 i = 0; i < height; ++i)
        d->rows[i] = d->pixels + i * stride;

    // With interlace handling on, png_read_image runs every pass over all rows.
    png_read_image(d->png, d->rows);
    std::free(d->rows);
    d->rows = NULL;
    png_read_end(d->png, NULL);
    release(d);
    return png_decoded;
}

} // namespace

png_voidp PNGImage::allocate(png_structp, png_alloc_size_t size)
{
    if (size > max_library_allocation)
        return NULL;
    return std::malloc(size);
}

void PNGImage::release_memory(png_structp, png_voidp memory)
{
    std::free(memory);
}

void PNGImage::read_data(png_structp png, png_bytep destination, png_size_t length)
{
    // png_error longjmps and never returns, so the copy below never reads past the file's bytes.
    if (length > static_cast<std::size_t>(png_read_limit - png_read_cursor))
        png_error(png, "Read past the end of the data");
    std::memcpy(destination, png_read_cursor, length);
    png_read_cursor += length;
}

// The Linux program keeps libpng quiet; the Windows one shows its lines on
// standard error.
void PNGImage::error_function(png_structp png, png_const_charp message)
{
#ifdef DEMO_WIN32
    std::fprintf(stderr, "libpng error: %s\n", message);
#else
    (void)message;
#endif
    png_longjmp(png, 1);
}

void PNGImage::warning_function(png_structp, png_const_charp message)
{
#ifdef DEMO_WIN32
    std::fprintf(stderr, "libpng warning: %s\n", message);
#else
    (void)message;
#endif
}

PNGImage::PNGImage(File* file)
    : pixels(nullptr)
{
    PNGDecoding d;
    std::memset(&d, 0, sizeof d);
    d.data = static_cast<const unsigned char*>(file->get_data());
    d.size = file->get_size() > 0 ? static_cast<std::size_t>(file->get_size()) : 0;

    PNGResult result = decode_png(&d);
    // Copied before any throw; each failing path has left pixels NULL.
    pixels = d.pixels;
    width = d.width;
    height = d.height;
    bpp = d.bpp;
    switch (result) {
    case png_decoded:
        return;
    case png_no_read_struct:
        throw new FatalException("png_create_read_struct() failed");
    case png_no_info_struct:
        throw new FatalException("png_create_info_struct() failed");
    case png_no_memory:
        throw new FatalException("Out of memory");
    case png_failed:
        // A libpng error falls through to the general message.
        break;
    }
    throw new FatalException("PNG decompression failed");
}

PNGImage::~PNGImage()
{
    std::free(pixels);
}
