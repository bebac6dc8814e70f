#ifndef TEST_PICTUREENCODER_H
#define TEST_PICTUREENCODER_H

#include "File.h"

#include <string>
#include <vector>

// A File over bytes held in memory, for decoding without a pack.
class BytesFile : public File {
public:
    explicit BytesFile(std::string bytes) : bytes(std::move(bytes)) {}
    const void* get_data() override { return bytes.data(); }
    int get_size() override { return static_cast<int>(bytes.size()); }

private:
    std::string bytes;
};

// Test pictures made with the libraries' own encoders.

// A baseline (or progressive) JPEG of 1 (grey), 3 (RGB) or 4 (CMYK)
// components; pixels are rows top to bottom, tightly packed.
struct JPEGOptions {
    int quality = 95;
    bool progressive = false;
    int restart_rows = 0;            // restart marker every N MCU rows
    std::string app5;                // stored as an APP5 marker when not empty
};
std::string encode_jpeg(int width, int height, int components, const std::vector<unsigned char>& pixels,
                        const JPEGOptions& options = JPEGOptions());

struct PNGOptions {
    int colour_type = 2;             // PNG_COLOR_TYPE_*: 0 grey, 2 RGB, 3 palette, 4 GA, 6 RGBA
    int bit_depth = 8;
    bool interlaced = false;
    std::vector<unsigned> palette;   // r, g, b per entry
    std::vector<unsigned> trns;      // palette: alphas; grey: {value}; RGB: {r, g, b}
    double gamma = 0;                // gAMA chunk when > 0
    bool srgb = false;               // sRGB chunk
};

// samples: one value per channel per pixel (palette: the index), rows top
// to bottom, each value within the bit depth.
std::string encode_png(int width, int height, const PNGOptions& options, const std::vector<unsigned>& samples);

// An 8-bit RGB PNG of colours given as 0xRRGGBB, rows top to bottom.
std::string rgb_png(int width, int height, const std::vector<unsigned>& colours);

// 16 x 16 in four plain quarters: red and green in the first rows (t < 0.5),
// blue and yellow in the last, so that any turn or mirror of texture
// coordinates shows in the colours.
std::string quartered_png();

// The PNG with its IHDR width and height replaced (and its CRC redone).
std::string with_png_size(const std::string& png, unsigned width, unsigned height);

#endif
