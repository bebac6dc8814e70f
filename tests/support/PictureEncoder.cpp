/*
 * Encodes test pictures into strings with libjpeg and libpng. JPEG output goes through
 * jpeg_mem_dest, with options for quality, progression, restart interval and an APP5 marker. For
 * PNG, samples are packed row by row to the bit depth and handed to libpng, whose write callback
 * appends to a string. Optional PLTE, tRNS, gAMA and sRGB chunks are set before the header is
 * written. with_png_size patches an encoded PNG's IHDR, and rgb_png and quartered_png build 8-bit
 * RGB images from 0xRRGGBB colours.
 */
#include "PictureEncoder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>
#include <png.h>
#include <stdexcept>
#include <zlib.h>

namespace {

std::string encode_jpeg_bytes(int width, int height, int components, const unsigned char* pixels,
                              const JPEGOptions& options)
{
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    // The standard error manager ends the process on a libjpeg error rather than throwing.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long out_size = 0;
    // libjpeg allocates and grows the buffer; it is copied and freed after compression finishes.
    jpeg_mem_dest(&info, &out, &out_size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    // Any component count other than 1 or 3 is treated as CMYK.
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    // jpeg_set_defaults needs in_color_space set first, and it resets quality, progression and
    // restart settings, so those follow it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, options.quality, TRUE);
    if (options.progressive)
        jpeg_simple_progression(&info);
    info.restart_in_rows = options.restart_rows;
    jpeg_start_compress(&info, TRUE);
    // A marker can only be written after jpeg_start_compress and before the first scanline.
    if (!options.app5.empty())
        jpeg_write_marker(&info, JPEG_APP0 + 5, reinterpret_cast<const JOCTET*>(options.app5.data()),
                          static_cast<unsigned>(options.app5.size()));
    const size_t stride = static_cast<size_t>(width) * components;
    while (info.next_scanline < info.image_height) {
        // libjpeg takes a non-const row pointer but only reads from it.
        JSAMPROW row = const_cast<JSAMPROW>(pixels + info.next_scanline * stride);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string bytes(reinterpret_cast<char*>(out), out_size);
    std::free(out);
    return bytes;
}

void append_png_bytes(png_structp png, png_bytep data, png_size_t length)
{
    // The io pointer is the string passed to png_set_write_fn.
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), length);
}

// Output goes straight into the string, so a flush has nothing to do.
void flush_png(png_structp)
{
}

int channels_of(int colour_type)
{
    // Grey and palette images have one channel.
    switch (colour_type) {
    case PNG_COLOR_TYPE_RGB:
        return 3;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return 4;
    default:
        return 1;
    }
}

// One PNG row in the file's own layout: packed below 8 bits, big-endian at 16.
std::vector<unsigned char> pack_row(const unsigned* samples, size_t count, int depth)
{
    std::vector<unsigned char> row;
    if (depth == 16) {
        for (size_t i = 0; i < count; ++i) {
            row.push_back(static_cast<unsigned char>(samples[i] >> 8));
            row.push_back(static_cast<unsigned char>(samples[i] & 0xFF));
        }
        return row;
    }
    if (depth == 8) {
        for (size_t i = 0; i < count; ++i)
            row.push_back(static_cast<unsigned char>(samples[i]));
        return row;
    }
    // Below 8 bits, samples are packed most significant first. E.g. at depth 2, samples 3, 1, 2
    // give one byte: 11 01 10 00 = 0xD8.
    row.assign((count * depth + 7) / 8, 0);
    for (size_t i = 0; i < count; ++i) {
        size_t bit = i * depth;
        row[bit / 8] |= static_cast<unsigned char>(samples[i] << (8 - depth - bit % 8));
    }
    return row;
}

void set_chunks(png_structp png, png_infop info, const PNGOptions& options, std::vector<png_color>& palette,
                std::vector<png_byte>& alphas)
{
    if (options.colour_type == PNG_COLOR_TYPE_PALETTE) {
        // Entries are read in threes; a trailing partial entry is dropped. palette and alphas are
        // the caller's vectors, alive until the write struct is destroyed.
        for (size_t i = 0; i + 2 < options.palette.size(); i += 3)
            palette.push_back(png_color{ static_cast<png_byte>(options.palette[i]),
                                         static_cast<png_byte>(options.palette[i + 1]),
                                         static_cast<png_byte>(options.palette[i + 2]) });
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    }
    if (!options.trns.empty()) {
        png_color_16 colour;
        std::memset(&colour, 0, sizeof colour);
        if (options.colour_type == PNG_COLOR_TYPE_PALETTE) {
            for (unsigned alpha : options.trns)
                alphas.push_back(static_cast<png_byte>(alpha));
            png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
        } else {
            // Grey uses trns[0]; RGB reads the first three values, so it needs three.
            if (options.colour_type == PNG_COLOR_TYPE_GRAY)
                colour.gray = static_cast<png_uint_16>(options.trns[0]);
            else {
                colour.red = static_cast<png_uint_16>(options.trns[0]);
                colour.green = static_cast<png_uint_16>(options.trns[1]);
                colour.blue = static_cast<png_uint_16>(options.trns[2]);
            }
            png_set_tRNS(png, info, nullptr, 0, &colour);
        }
    }
    // Without gamma or srgb, no gAMA or sRGB chunk is written.
    if (options.gamma > 0)
        png_set_gAMA(png, info, options.gamma);
    if (options.srgb)
        png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
}

} // namespace

std::string encode_jpeg(int width, int height, int components, const std::vector<unsigned char>& pixels,
                        const JPEGOptions& options)
{
    if (pixels.size() != static_cast<size_t>(width) * height * components)
        throw std::invalid_argument("encode_jpeg: pixel count");
    return encode_jpeg_bytes(width, height, components, pixels.data(), options);
}

std::string encode_png(int width, int height, const PNGOptions& options, const std::vector<unsigned>& samples)
{
    const int channels = channels_of(options.colour_type);
    const size_t per_row = static_cast<size_t>(width) * channels;
    // Needs exactly one sample per channel per pixel.
    if (samples.size() != per_row * height)
        throw std::invalid_argument("encode_png: sample count");

    std::vector<std::vector<unsigned char>> rows;
    for (int y = 0; y < height; ++y)
        rows.push_back(pack_row(samples.data() + y * per_row, per_row, options.bit_depth));
    std::vector<png_bytep> row_pointers;
    for (auto& row : rows)
        row_pointers.push_back(row.data());

    std::string out;
    std::vector<png_color> palette;
    std::vector<png_byte> alphas;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Output is appended to out through append_png_bytes instead of going to a FILE.
    png_set_write_fn(png, &out, append_png_bytes, flush_png);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), options.bit_depth,
                 options.colour_type, options.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The extra chunks must be set before png_write_info writes them after IHDR.
    set_chunks(png, info, options, palette, alphas);
    png_write_info(png, info);
    // With interlacing, png_write_image itself runs every Adam7 pass over the full rows.
    png_write_image(png, row_pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::string with_png_size(const std::string& png, unsigned width, unsigned height)
{
    // Signature (8), IHDR length (4) and type (4), then width and height.
    std::string out = png;
    for (int i = 0; i < 4; ++i) {
        // Big-endian; e.g. width 300 = 0x12C gives 00 00 01 2C.
        out[16 + i] = static_cast<char>((width >> (24 - 8 * i)) & 0xFF);
        out[20 + i] = static_cast<char>((height >> (24 - 8 * i)) & 0xFF);
    }
    // The CRC covers the chunk type and its 13 data bytes, offsets 12 to 28, and is stored
    // big-endian right after them.
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(out.data() + 12), 17);
    for (int i = 0; i < 4; ++i)
        out[29 + i] = static_cast<char>((crc >> (24 - 8 * i)) & 0xFF);
    return out;
}

std::string rgb_png(int width, int height, const std::vector<unsigned>& colours)
{
    std::vector<unsigned> samples;
    for (unsigned c : colours) {
        // Each colour becomes three 8-bit samples; e.g. 0x00FF00 gives 0, 255, 0.
        samples.push_back((c >> 16) & 0xFF);
        samples.push_back((c >> 8) & 0xFF);
        samples.push_back(c & 0xFF);
    }
    // The default options are 8-bit RGB, not interlaced, with no extra chunks.
    return encode_png(width, height, PNGOptions(), samples);
}

std::string quartered_png()
{
    std::vector<unsigned> colours;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x)
            colours.push_back(y < 8 ? (x < 8 ? 0xFF0000 : 0x00FF00) : (x < 8 ? 0x0000FF : 0xFFFF00));
    }
    return rgb_png(16, 16, colours);
}
