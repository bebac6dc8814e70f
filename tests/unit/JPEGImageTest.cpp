/*
 * Tests JPEGImage through decode_capturing, which yields the image, the text of any thrown error
 * and whatever the decoder printed. Pictures are built with encode_jpeg from flat quadrants or
 * seeded noise. They are checked at sample pixels within a tolerance, because JPEG is lossy.
 * Further cases edit the encoded bytes: they cut them at every length or rewrite the size fields
 * of the frame header. This checks that damage becomes a 'JPEG error' and that oversized pictures
 * are refused before any decoding.
 */
#include "DecodeCapture.h"
#include "Exception.h"
#include "JPEGImage.h"
#include "PictureEncoder.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

typedef std::vector<unsigned char> Colour;

// Four flat quadrants, listed top-left, top-right, bottom-left, bottom-right.
std::vector<unsigned char> quadrants(int size, const std::vector<Colour>& colours)
{
    std::vector<unsigned char> pixels;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // The index 0 to 3 picks the quadrant: with size 32, y=20 and x=5 give 2 + 0, the
            // bottom-left colour.
            const Colour& c = colours[(y < size / 2 ? 0 : 2) + (x < size / 2 ? 0 : 1)];
            pixels.insert(pixels.end(), c.begin(), c.end());
        }
    }
    return pixels;
}

Decoded<JPEGImage> decode(const std::string& bytes)
{
    return decode_capturing<JPEGImage>(bytes);
}

Colour pixel_at(Image* image, int x, int y)
{
    const int channels = image->get_bpp() / 8;
    // Rows are taken as tight, width times channels bytes: x=24, y=8 in a 32-wide RGB picture
    // starts at (8*32+24)*3 = 840.
    const unsigned char* p = static_cast<const unsigned char*>(image->get_data())
        + (static_cast<size_t>(y) * image->get_width() + x) * channels;
    return Colour(p, p + channels);
}

void expect_near(const Colour& expected, const Colour& actual, int tolerance, const std::string& where)
{
    ASSERT_EQ(expected.size(), actual.size()) << where;
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(expected[i], actual[i], tolerance) << where << " channel " << i;
}

// A picture whose scan data is far longer than its headers.
std::string noisy_rgb_jpeg(int size)
{
    std::vector<unsigned char> pixels;
    unsigned seed = 12345;
    // A fixed linear congruential sequence, so every run encodes the same noise. Noise compresses
    // poorly, which makes the scan far longer than the headers.
    for (int i = 0; i < size * size * 3; ++i) {
        seed = seed * 1103515245u + 12345u;
        pixels.push_back(static_cast<unsigned char>(seed >> 16));
    }
    return encode_jpeg(size, size, 3, pixels);
}

size_t start_of_scan(const std::string& jpeg)
{
    // Position of the first FF DA byte pair, or npos when there is none; callers assert on npos.
    return jpeg.find("\xFF\xDA");
}

} // namespace

TEST(JPEGImage, DecodesEachKindOfPicture)
{
    const std::vector<Colour> grey = { { 30 }, { 200 }, { 90 }, { 250 } };
    const std::vector<Colour> rgb = { { 220, 20, 20 }, { 20, 220, 20 }, { 20, 20, 220 }, { 240, 240, 240 } };
    const std::vector<Colour> cmyk = { { 200, 10, 10, 0 }, { 10, 200, 10, 0 }, { 10, 10, 200, 0 }, { 0, 0, 0, 200 } };
    JPEGOptions progressive;
    progressive.progressive = true;
    JPEGOptions restarts;
    restarts.restart_rows = 1;
    JPEGOptions with_marker;
    with_marker.app5 = std::string(1000, 'm');

    struct Case {
        const char* name;
        int components;
        const std::vector<Colour>& colours;
        JPEGOptions options;
    };
    const Case cases[] = {
        { "grey", 1, grey, JPEGOptions() },
        { "rgb", 3, rgb, JPEGOptions() },
        { "cmyk", 4, cmyk, JPEGOptions() },
        { "progressive", 3, rgb, progressive },
        { "restart markers", 3, rgb, restarts },
        { "skipped APP5 marker", 3, rgb, with_marker },
        { "progressive grey", 1, grey, progressive },
    };
    const int size = 32;
    for (const Case& c : cases) {
        // Every case must decode without printing anything, at 8 bits per component.
        auto d = decode(encode_jpeg(size, size, c.components, quadrants(size, c.colours), c.options));
        ASSERT_TRUE(d.image) << c.name << ": " << d.error;
        EXPECT_EQ(size, d.image->get_width()) << c.name;
        EXPECT_EQ(size, d.image->get_height()) << c.name;
        EXPECT_EQ(8 * c.components, d.image->get_bpp()) << c.name;
        EXPECT_EQ("", d.printed) << c.name;
        // Quadrant centres: catches flips, swapped channels and wrong strides.
        expect_near(c.colours[0], pixel_at(d.image.get(), 8, 8), 6, std::string(c.name) + " top left");
        expect_near(c.colours[1], pixel_at(d.image.get(), 24, 8), 6, std::string(c.name) + " top right");
        expect_near(c.colours[2], pixel_at(d.image.get(), 8, 24), 6, std::string(c.name) + " bottom left");
        expect_near(c.colours[3], pixel_at(d.image.get(), 24, 24), 6, std::string(c.name) + " bottom right");
    }
}

TEST(JPEGImage, OddSizesKeepTightRows)
{
    // 5 x 3 pictures: rows of 5 or 15 bytes, no padding between them. Grey
    // colours, so that chroma subsampling cannot blur them.
    JPEGOptions best;
    best.quality = 100;
    // Quality 100 and equal channels keep every pixel within 4 of its source, so per-pixel checks
    // can catch row padding.
    for (int components : { 1, 3 }) {
        std::vector<unsigned char> pixels;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                pixels.insert(pixels.end(), components, static_cast<unsigned char>(40 + x * 30 + y * 12));
        auto d = decode(encode_jpeg(5, 3, components, pixels, best));
        ASSERT_TRUE(d.image) << d.error;
        EXPECT_EQ(5, d.image->get_width());
        EXPECT_EQ(3, d.image->get_height());
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                const unsigned char* p = &pixels[(y * 5 + x) * components];
                expect_near(Colour(p, p + components), pixel_at(d.image.get(), x, y), 4,
                            std::to_string(components) + " components, pixel " + std::to_string(x) + ","
                                + std::to_string(y));
            }
    }
}

TEST(JPEGImage, TruncatedScanEndsEarlyWithOneWarningLine)
{
    const std::vector<Colour> rgb = { { 220, 20, 20 }, { 20, 220, 20 }, { 20, 20, 220 }, { 240, 240, 240 } };
    const int size = 64;
    std::string whole = encode_jpeg(size, size, 3, quadrants(size, rgb));
    size_t scan = start_of_scan(whole);
    ASSERT_NE(std::string::npos, scan);
    // Cut inside the scan data, after the first rows.
    auto d = decode(whole.substr(0, scan + (whole.size() - scan) * 3 / 4));
    // Running out of data still gives a full-size picture and a single warning line, not an
    // exception.
    ASSERT_TRUE(d.image) << d.error;
    EXPECT_EQ(size, d.image->get_width());
    EXPECT_EQ(size, d.image->get_height());
    EXPECT_EQ(24, d.image->get_bpp());
    EXPECT_EQ("Premature end of JPEG file\n", d.printed);
    // The top-left quadrant lies in the early rows, before the cut, so it decodes as encoded.
    expect_near(rgb[0], pixel_at(d.image.get(), 8, 8), 6, "decoded part before the cut");
}

TEST(JPEGImage, EveryTruncationEndsWithinTheData)
{
    // Under the sanitizers any read past the bytes fails the test; a source
    // that suspended or never ended would hang here.
    std::string whole = noisy_rgb_jpeg(16);
    size_t scan = start_of_scan(whole);
    int decoded = 0;
    // Tries every prefix from zero bytes up: each must either decode or fail with a 'JPEG error',
    // and print at most one line.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        // A copy of exactly cut bytes, so that nothing after them is readable.
        auto d = decode(whole.substr(0, cut));
        const std::string where = "cut at " + std::to_string(cut);
        EXPECT_LE(std::count(d.printed.begin(), d.printed.end(), '\n'), 1) << where << ": " << d.printed;
        if (d.image) {
            ++decoded;
            // Only cuts past the scan start can yield a picture; a prefix holding only headers
            // must fail.
            EXPECT_GT(cut, scan) << where;
            EXPECT_EQ(16, d.image->get_width()) << where;
            EXPECT_EQ(24, d.image->get_bpp()) << where;
        } else {
            // rfind from position 0 matches only at the start, so this checks the message begins
            // with 'JPEG error: '.
            EXPECT_EQ(0u, d.error.rfind("JPEG error: ", 0)) << where << ": " << d.error;
        }
    }
    EXPECT_GT(decoded, 0);
}

TEST(JPEGImage, DamagedDataIsAJPEGError)
{
    std::string good = noisy_rgb_jpeg(16);
    std::string zero_width = good;
    // The width of the baseline frame is the big-endian pair at offsets 7 and 8 from this marker,
    // after the length, precision and height fields.
    size_t frame = zero_width.find("\xFF\xC0");
    ASSERT_NE(std::string::npos, frame);
    zero_width[frame + 7] = 0;  // the frame's width
    zero_width[frame + 8] = 0;

    struct Case {
        const char* name;
        std::string bytes;
        const char* error;
    };
    // The decoder's own message follows the 'JPEG error: ' prefix; data that is not a JPEG reports
    // its first two bytes in hex.
    const Case cases[] = {
        { "garbage", "garbage, not a picture", "JPEG error: Not a JPEG file: starts with 0x67 0x61" },
        { "a PNG", "\x89PNG\r\n\x1a\n", "JPEG error: Not a JPEG file: starts with 0x89 0x50" },
        { "headers only", good.substr(0, start_of_scan(good)), "JPEG error: Invalid JPEG file structure: missing SOS marker" },
        { "zero width", zero_width, "JPEG error: Empty JPEG image (DNL not supported)" },
    };
    for (const Case& c : cases) {
        auto d = decode(c.bytes);
        EXPECT_FALSE(d.image) << c.name;
        EXPECT_EQ(c.error, d.error) << c.name;
    }
}

TEST(JPEGImage, PicturesBeyondTheSizeLimitAreRefusedBeforeDecoding)
{
    // A few hundred bytes can declare a picture of gigabytes: the decoder
    // would fill it in from nothing once the data ran out.
    JPEGOptions progressive;
    progressive.progressive = true;
    struct Case {
        const char* name;
        std::string bytes;
        unsigned width, height;
    } cases[] = {
        { "baseline RGB, 12 GB", noisy_rgb_jpeg(16), 65000, 65000 },
        { "progressive RGB, just over 256 MiB", encode_jpeg(16, 16, 3, std::vector<unsigned char>(16 * 16 * 3, 90), progressive), 9460, 9460 },
        { "grey, just over 256 MiB", encode_jpeg(8, 8, 1, std::vector<unsigned char>(64, 7)), 16385, 16384 },
    };
    // Each declared size needs over 256 MiB of output: 9460 * 9460 * 3 = 268,474,800 and 16385 *
    // 16384 = 268,451,840 bytes, against 268,435,456.
    for (Case& c : cases) {
        size_t frame = c.bytes.find("\xFF\xC0");
        if (frame == std::string::npos)
            frame = c.bytes.find("\xFF\xC2");
        ASSERT_NE(std::string::npos, frame) << c.name;
        // Height is the big-endian pair at offsets 5 and 6 from the marker, and width the pair at
        // 7 and 8.
        c.bytes[frame + 5] = static_cast<char>(c.height >> 8);
        c.bytes[frame + 6] = static_cast<char>(c.height & 0xFF);
        c.bytes[frame + 7] = static_cast<char>(c.width >> 8);
        c.bytes[frame + 8] = static_cast<char>(c.width & 0xFF);
        auto d = decode(c.bytes);
        EXPECT_FALSE(d.image) << c.name;
        // This refusal has no 'JPEG error: ' prefix, unlike failures reported by the decoder
        // itself.
        EXPECT_EQ("Couldn't allocate memory for JPEG image", d.error) << c.name;
    }
}
