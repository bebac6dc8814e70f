/*
 * Encodes small PNG pictures with encode_png and decodes them with PNGImage through
 * decode_capturing, which gives back the image, the error message and whatever libpng printed. The
 * cases cover every colour type and bit depth, plain and interlaced, with and without tRNS, as
 * well as gamma handling, damaged and truncated files, and the size and allocation limits checked
 * before memory is taken. Expected pixels are derived independently: samples spread over each
 * depth's range are expanded to 8 bits per channel, palettes are looked up, and transparency
 * becomes an alpha byte.
 */
#include "DecodeCapture.h"
#include "Exception.h"
#include "PNGImage.h"
#include "PictureEncoder.h"

#include <cmath>
#include <cstddef>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

Decoded<PNGImage> decode(const std::string& bytes)
{
    return decode_capturing<PNGImage>(bytes);
}

#ifdef DEMO_WIN32
// Printed text is split at each newline, and text after the last newline is dropped.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}
#endif

// This copies width * height * bpp / 8 bytes of decoded data, with the product widened to size_t
// before multiplying.
std::vector<unsigned char> bytes_of(Image* image)
{
    const unsigned char* p = static_cast<const unsigned char*>(image->get_data());
    return std::vector<unsigned char>(p, p + static_cast<size_t>(image->get_width()) * image->get_height()
                                             * image->get_bpp() / 8);
}

// These are the channels per PNG colour type: 2 is RGB, 4 is grey with alpha, and 6 is RGBA. Grey
// (0) and palette (3) have one channel, a grey level or an index.
int channels_of(int colour_type)
{
    switch (colour_type) {
    case 2:
        return 3;
    case 4:
        return 2;
    case 6:
        return 4;
    default:
        return 1;
    }
}

// Sample values spread over the whole range of the depth (at 16 bits, an
// 8-bit value times 257, which reduces to that value exactly).
unsigned sample(int x, int y, int c, int depth)
{
    // Below 8 bits there are 2^depth levels, and at 8 and 16 bits there are 256. For example x=1,
    // y=0, c=0 gives 1*37+3 = 40: that is 40 at 8 bits, 40 % 4 = 0 at 2 bits, and 40*257 = 10280
    // at 16 bits.
    const unsigned levels = depth >= 8 ? 256 : 1u << depth;
    const unsigned v = static_cast<unsigned>(x * 37 + y * 101 + c * 59 + 3) % levels;
    return depth == 16 ? v * 257 : v;
}

// Sixteen-bit values divide by 257, and lower depths stretch to 255; for example 2 at depth 2
// gives 2*255/3 = 170. Eight-bit values come back unchanged because the divisor is 255.
unsigned eight_bit(unsigned v, int depth)
{
    if (depth == 16)
        return v / 257;
    return v * 255 / ((1u << (depth > 8 ? 8 : depth)) - 1);
}

const int W = 5;  // odd: packed rows end inside a byte
const int H = 3;

std::vector<unsigned> samples_for(int colour_type, int depth)
{
    std::vector<unsigned> samples;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < channels_of(colour_type); ++c)
                samples.push_back(sample(x, y, c, depth));
    return samples;
}

// Each palette colour has three entries, red, green and blue, all within 0..255. There are 2^depth
// colours, so every sample at that depth is a valid index.
std::vector<unsigned> palette_of(int entries)
{
    std::vector<unsigned> palette;
    for (int i = 0; i < entries; ++i)
        palette.insert(palette.end(), { static_cast<unsigned>(i * 40 % 256), static_cast<unsigned>(255 - i * 7),
                                        static_cast<unsigned>(i * 91 % 256) });
    return palette;
}

// The decoded bytes the table of the colour types promises.
std::vector<unsigned char> expected_pixels(const PNGOptions& o, const std::vector<unsigned>& samples)
{
    std::vector<unsigned char> out;
    const int channels = channels_of(o.colour_type);
    for (size_t p = 0; p < samples.size() / channels; ++p) {
        const unsigned* s = &samples[p * channels];
        // A palette pixel becomes its three palette bytes plus an alpha byte. The alpha comes from
        // tRNS when the index has an entry there, and is 255 otherwise.
        if (o.colour_type == 3) {
            for (int c = 0; c < 3; ++c)
                out.push_back(static_cast<unsigned char>(o.palette[s[0] * 3 + c]));
            out.push_back(static_cast<unsigned char>(s[0] < o.trns.size() ? o.trns[s[0]] : 255));
            continue;
        }
        for (int c = 0; c < channels; ++c)
            out.push_back(static_cast<unsigned char>(eight_bit(s[c], o.bit_depth)));
        // Without tRNS no alpha byte is added. With it, a pixel whose every channel equals the
        // tRNS key gets alpha 0 and all others get 255; the key is compared at the file's depth,
        // before scaling.
        if (!o.trns.empty()) {
            bool transparent = true;
            for (int c = 0; c < channels; ++c)
                transparent = transparent && s[c] == o.trns[c];
            out.push_back(transparent ? 0 : 255);
        }
    }
    return out;
}

PNGOptions options(int colour_type, int depth)
{
    PNGOptions o;
    o.colour_type = colour_type;
    o.bit_depth = depth;
    if (colour_type == 3)
        o.palette = palette_of(1 << depth);
    return o;
}

struct FormatCase {
    const char* name;
    PNGOptions options;
    int bpp;
};

std::vector<FormatCase> format_cases()
{
    // bpp is what the decoder should report. Grey is 8 at every depth, RGB is 24, palette is 32
    // because it always gains alpha, grey with alpha is 16 and RGBA is 32, so 16-bit samples end
    // up as 8 bits.
    std::vector<FormatCase> cases = {
        { "grey 1", options(0, 1), 8 },    { "grey 2", options(0, 2), 8 },     { "grey 4", options(0, 4), 8 },
        { "grey 8", options(0, 8), 8 },    { "grey 16", options(0, 16), 8 },   { "rgb 8", options(2, 8), 24 },
        { "rgb 16", options(2, 16), 24 },  { "palette 1", options(3, 1), 32 }, { "palette 2", options(3, 2), 32 },
        { "palette 4", options(3, 4), 32 }, { "palette 8", options(3, 8), 32 }, { "grey alpha 8", options(4, 8), 16 },
        { "grey alpha 16", options(4, 16), 16 }, { "rgba 8", options(6, 8), 32 }, { "rgba 16", options(6, 16), 32 },
    };
    // Transparency chunks turn into an alpha channel.
    FormatCase grey_trns = { "grey 8 tRNS", options(0, 8), 16 };
    // The tRNS keys are real sample values, so at least one pixel turns transparent. Grey 2 keys
    // on level 1, and the palette case gives alpha only to indices 0 to 2.
    grey_trns.options.trns = { sample(1, 0, 0, 8) };
    FormatCase grey2_trns = { "grey 2 tRNS", options(0, 2), 16 };
    grey2_trns.options.trns = { 1 };
    FormatCase grey16_trns = { "grey 16 tRNS", options(0, 16), 16 };
    grey16_trns.options.trns = { sample(2, 1, 0, 16) };
    FormatCase rgb_trns = { "rgb 8 tRNS", options(2, 8), 32 };
    rgb_trns.options.trns = { sample(3, 2, 0, 8), sample(3, 2, 1, 8), sample(3, 2, 2, 8) };
    FormatCase palette_trns = { "palette 4 tRNS", options(3, 4), 32 };
    palette_trns.options.trns = { 0, 128, 7 };
    cases.insert(cases.end(), { grey_trns, grey2_trns, grey16_trns, rgb_trns, palette_trns });
    return cases;
}

} // namespace

TEST(PNGImage, EachColourTypeAndDepthPlainAndInterlaced)
{
    for (const FormatCase& c : format_cases()) {
        for (bool interlaced : { false, true }) {
            PNGOptions o = c.options;
            o.interlaced = interlaced;
            const std::string name = std::string(c.name) + (interlaced ? " interlaced" : "");
            std::vector<unsigned> samples = samples_for(o.colour_type, o.bit_depth);
            auto d = decode(encode_png(W, H, o, samples));
            ASSERT_TRUE(d.image) << name << ": " << d.error;
            EXPECT_EQ(W, d.image->get_width()) << name;
            EXPECT_EQ(H, d.image->get_height()) << name;
            EXPECT_EQ(c.bpp, d.image->get_bpp()) << name;
            // A good file must decode to exactly the expected bytes and print nothing.
            EXPECT_EQ(expected_pixels(o, samples), bytes_of(d.image.get())) << name;
            EXPECT_EQ("", d.printed) << name;
        }
    }
}

TEST(PNGImage, GammaCorrectionOnlyForAFileGammaFarFromTheScreens)
{
    // Five grey levels form one row. With gAMA 1.0 each is expected to be raised to the 1/2.2
    // power, so 64 becomes about 136. A gamma near 1/2.2, no gAMA, or sRGB leave every value
    // within 1.
    const std::vector<unsigned> grey = { 0, 64, 128, 192, 255 };
    struct Case {
        const char* name;
        double gamma;
        bool srgb;
        bool brightened;
    };
    const Case cases[] = {
        { "gAMA 1.0", 1.0, false, true },
        { "gAMA 0.45455", 0.45455, false, false },
        { "no gAMA", 0, false, false },
        { "sRGB", 0, true, false },
    };
    for (const Case& c : cases) {
        PNGOptions o = options(0, 8);
        o.gamma = c.gamma;
        o.srgb = c.srgb;
        auto d = decode(encode_png(5, 1, o, grey));
        ASSERT_TRUE(d.image) << c.name << ": " << d.error;
        std::vector<unsigned char> out = bytes_of(d.image.get());
        for (size_t i = 0; i < grey.size(); ++i) {
            double expected = c.brightened ? 255.0 * std::pow(grey[i] / 255.0, 1 / 2.2) : grey[i];
            EXPECT_NEAR(expected, out[i], 1.0) << c.name << " value " << grey[i];
        }
    }
}

TEST(PNGImage, DamagedPicturesFailQuietly)
{
    const std::string good = encode_png(W, H, options(2, 8), samples_for(2, 8));
    std::string bad_header_crc = good;
    // Byte 29 is the first CRC byte of the header chunk: 8 signature + 4 length + 4 type + 13 data
    // = 29.
    bad_header_crc[29] ^= 0x55;
    std::string bad_data = good;
    size_t data = bad_data.find("IDAT");
    ASSERT_NE(std::string::npos, data);
    // data + 6 is the third data byte after the IDAT type, inside the compressed stream.
    bad_data[data + 6] ^= 0x55;

    std::vector<std::pair<std::string, std::string>> cases = {
        { "empty", "" },
        { "garbage", "garbage, not a picture" },
        { "a JPEG", "\xFF\xD8\xFF\xE0" },
        { "header CRC", bad_header_crc },
        { "compressed data", bad_data },
        { "wider than libpng allows", with_png_size(good, 1000001, 1) },
    };
    // Every truncation: the read function refuses to run past the bytes.
    for (size_t cut = 0; cut < good.size(); ++cut)
        cases.push_back({ "cut at " + std::to_string(cut), good.substr(0, cut) });

    // Every case, including each prefix of a good file, must fail with the same message.
    for (const auto& c : cases) {
        auto d = decode(c.second);
        EXPECT_FALSE(d.image) << c.first;
        // With DEMO_WIN32 defined, libpng's messages show up in printed and must end with an error
        // line; otherwise nothing may be printed.
        EXPECT_EQ("PNG decompression failed", d.error) << c.first;
#ifdef DEMO_WIN32
        // The library's own lines: warnings, then the error that ended it.
        std::vector<std::string> lines = lines_of(d.printed);
        ASSERT_FALSE(lines.empty()) << c.first;
        for (const std::string& line : lines)
            EXPECT_TRUE(line.rfind("libpng warning: ", 0) == 0 || line.rfind("libpng error: ", 0) == 0)
                << c.first << ": " << line;
        EXPECT_EQ(0u, lines.back().rfind("libpng error: ", 0)) << c.first << ": " << d.printed;
#else
        EXPECT_EQ("", d.printed) << c.first;
#endif
    }
}

TEST(PNGImage, DamagedAncillaryChunkIsOnlyAWarning)
{
    PNGOptions o = options(0, 8);
    o.gamma = 0.45455;
    std::string png = encode_png(W, H, o, samples_for(0, 8));
    size_t gama = png.find("gAMA");
    ASSERT_NE(std::string::npos, gama);
    png[gama + 8] ^= 0x55;  // the chunk's CRC
    auto d = decode(png);
    ASSERT_TRUE(d.image) << d.error;
    // The picture still decodes, and its pixels match a plain grey picture.
    EXPECT_EQ(expected_pixels(options(0, 8), samples_for(0, 8)), bytes_of(d.image.get()));
#ifdef DEMO_WIN32
    std::vector<std::string> lines = lines_of(d.printed);
    ASSERT_EQ(1u, lines.size()) << d.printed;
    EXPECT_EQ(0u, lines[0].rfind("libpng warning: ", 0)) << d.printed;
#else
    EXPECT_EQ("", d.printed);
#endif
}

TEST(PNGImage, HeaderSizeTooLargeForMemoryIsRefusedBeforeAllocating)
{
    if (sizeof(std::size_t) != 4)
        GTEST_SKIP() << "the byte count of this header overflows only a 32-bit size_t";
    const std::string good = encode_png(W, H, options(6, 8), samples_for(6, 8));
    // 1000000 by 1000000 RGBA is 4e12 bytes, a count a 32-bit size_t cannot hold.
    auto d = decode(with_png_size(good, 1000000, 1000000));
    EXPECT_FALSE(d.image);
    EXPECT_EQ("Out of memory", d.error);
}

TEST(PNGImage, PicturesBeyondTheSizeLimitAreRefusedBeforeAllocating)
{
    struct Case {
        int colour_type;
        unsigned width, height;
    } cases[] = {
        { 6, 8193, 8192 },         // RGBA, just over 256 MiB
        { 0, 16385, 16384 },       // grey
        { 6, 1000000, 1000000 },   // libpng's own largest
    };
    // The picture data stays that of a valid 5x3 picture and only the header size changes, so the
    // refusal must come from the size check. RGBA 8193 x 8192 x 4 is 268468224 bytes and grey
    // 16385 x 16384 is 268451840, both above 268435456.
    for (const Case& c : cases) {
        const std::string good = encode_png(W, H, options(c.colour_type, 8), samples_for(c.colour_type, 8));
        auto d = decode(with_png_size(good, c.width, c.height));
        EXPECT_FALSE(d.image) << c.width << "x" << c.height;
        EXPECT_EQ("Out of memory", d.error) << c.width << "x" << c.height;
    }
}

TEST(PNGImage, LibraryAllocationsBeyondAnyUsablePictureFail)
{
    // libpng reads a chunk's length and allocates that much before its data
    // comes: the allocator refuses what no usable picture needs.
    const png_alloc_size_t limit = PNGImage::max_library_allocation;
    // allocate returns null for anything over max_library_allocation, while exactly the limit
    // succeeds and is freed with release_memory.
    EXPECT_EQ(nullptr, PNGImage::allocate(nullptr, limit + 1));
    EXPECT_EQ(nullptr, PNGImage::allocate(nullptr, 2004287491u));
    png_voidp largest = PNGImage::allocate(nullptr, limit);
    EXPECT_NE(nullptr, largest);
    PNGImage::release_memory(nullptr, largest);

    // Builds a chunk as a big-endian length, then type and data, then the CRC-32 of type and data.
    // The declared length may differ from the data, to announce more bytes than follow.
    auto chunk = [](const std::string& type, const std::string& data, unsigned declared) {
        std::string body = type + data;
        unsigned long crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
        std::string out;
        for (unsigned value : { declared, static_cast<unsigned>(crc) })
            for (int shift = 24; shift >= 0; shift -= 8)
                out += static_cast<char>((value >> shift) & 0xFF);
        return out.substr(0, 4) + body + out.substr(4);
    };
    const std::string good = encode_png(W, H, options(0, 8), samples_for(0, 8));
    // This is the 8 signature bytes plus the 25-byte header chunk (4 length, 4 type, 13 data, 4
    // CRC), so added chunks go straight after the header.
    const size_t after_header = 8 + 25;
    auto with_chunk = [&](const std::string& c) { return good.substr(0, after_header) + c + good.substr(after_header); };
    // A tEXt body is a keyword, a NUL separator, then length bytes of text.
    auto text = [](size_t length) { return "Comment" + std::string(1, '\0') + std::string(length, 't'); };

    // libpng does not skip a text chunk it has no memory for: the picture
    // is refused, as one beyond what a show can use.
    struct Case {
        const char* name;
        std::string png;
        bool decodes;
    } cases[] = {
        { "a text chunk of 1 MB", with_chunk(chunk("tEXt", text(1000000), unsigned(text(1000000).size()))), true },
        { "a text chunk of 20 MB", with_chunk(chunk("tEXt", text(20000000), unsigned(text(20000000).size()))), false },
        // Found by fuzzing: lengths of gigabytes, and no data behind them.
        { "sCAL of 1.5 GB", with_chunk(chunk("sCAL", "", 1593835522u)), false },
        { "iTXt of 1.9 GB", with_chunk(chunk("iTXt", "", 2004287490u)), false },
    };
    // A 1 MB text chunk stays under the limit and the picture decodes to its usual pixels. The 20
    // MB chunk and the huge declared lengths fail the way damaged files do.
    for (const Case& c : cases) {
        auto d = decode(c.png);
        if (!c.decodes) {
            EXPECT_FALSE(d.image) << c.name;
            EXPECT_EQ("PNG decompression failed", d.error) << c.name;
            continue;
        }
        ASSERT_TRUE(d.image) << c.name << ": " << d.error;
        EXPECT_EQ(expected_pixels(options(0, 8), samples_for(0, 8)), bytes_of(d.image.get())) << c.name;
    }
}
