/*
 * Tests Image::load on pictures stored in one pack, written into a temporary directory for each
 * test. The ending of a name, in any case, chooses the JPEG or PNG decoder. A name with one colon
 * loads a colour picture and an alpha picture and interleaves them, and a second colon is refused.
 * load_result flattens each outcome to a string so the cases can sit in tables. The size helpers
 * multiply_size and picture_bytes are checked for overflow separately.
 */
#include "Exception.h"
#include "Image.h"
#include "ImageCombiner.h"
#include "PackWriter.h"
#include "PictureEncoder.h"
#include "TempDir.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// "ok WxH bpp", or the exception's class and message.
std::string load_result(const char* name)
{
    // Each handler names a class before its base Exception, which would otherwise take every
    // throw; the class label shows which handler was reached.
    try {
        std::unique_ptr<Image> image(Image::load(name));
        return "ok " + std::to_string(image->get_width()) + "x" + std::to_string(image->get_height()) + " "
            + std::to_string(image->get_bpp());
    } catch (FileNotFoundException* e) {
        return std::string("FileNotFound: ") + e->get_message();
    } catch (FatalException* e) {
        return std::string("Fatal: ") + e->get_message();
    } catch (Exception* e) {
        return std::string("Exception: ") + e->get_message();
    }
}

std::vector<unsigned> grey_ramp(int width, int height)
{
    std::vector<unsigned> samples;
    // Sample i is i*17 mod 256, so neighbouring pixels differ: i=15 gives 255 and i=16 gives 16.
    for (int i = 0; i < width * height; ++i)
        samples.push_back(static_cast<unsigned>(i * 17 % 256));
    return samples;
}

std::string grey_png(int width, int height)
{
    PNGOptions o;
    // PNG colour type 0 is grey, one sample per pixel; rgb_png keeps the default options and
    // supplies three samples per pixel, rgba_png type 6 with four.
    o.colour_type = 0;
    return encode_png(width, height, o, grey_ramp(width, height));
}

std::string rgb_png(int width, int height)
{
    PNGOptions o;
    std::vector<unsigned> samples;
    for (int i = 0; i < width * height * 3; ++i)
        samples.push_back(static_cast<unsigned>(i * 29 % 256));
    return encode_png(width, height, o, samples);
}

std::string rgba_png(int width, int height)
{
    PNGOptions o;
    o.colour_type = 6;
    return encode_png(width, height, o, std::vector<unsigned>(static_cast<size_t>(width) * height * 4, 9));
}

std::string flat_jpeg(int width, int height, int components, unsigned char value)
{
    return encode_jpeg(width, height, components,
                       std::vector<unsigned char>(static_cast<size_t>(width) * height * components, value));
}

// One pack for all the cases below.
void write_pictures()
{
    // The names probe the ending rules: upper-case and mixed-case endings, a bare '.png', a name
    // without a dot, an unknown ending and a known ending followed by more text.
    write_pack("demo.dat", {
                               { "pic.jpg", flat_jpeg(8, 4, 3, 200) },
                               { "grey.jpg", flat_jpeg(8, 4, 1, 100) },
                               { "logo.JPG", flat_jpeg(2, 2, 3, 50) },
                               { "a.Jpeg", flat_jpeg(3, 2, 1, 50) },
                               { "b.PNG", grey_png(4, 1) },
                               { ".png", grey_png(1, 1) },
                               { "c.gif", grey_png(1, 1) },
                               { "d.jpg.bak", flat_jpeg(2, 2, 3, 50) },
                               { "png", grey_png(1, 1) },
                               { "mask.png", grey_png(8, 4) },
                               { "small.png", grey_png(4, 4) },
                               { "rgb.png", rgb_png(8, 4) },
                               { "rgba.png", rgba_png(8, 4) },
                               { "x.png", grey_png(8, 4) },
                               { "bad.png", "not a png" },
                           });
}

} // namespace

TEST(ImageLoad, DecoderChosenByEndingInAnyCase)
{
    TempDir dir;
    write_pictures();
    // c.gif fails on its type but missing.gif is not found, so the name is looked up before its
    // ending is judged; Pic.jpg shows the lookup itself is case-sensitive.
    const std::pair<const char*, const char*> cases[] = {
        { "pic.jpg", "ok 8x4 24" },
        { "logo.JPG", "ok 2x2 24" },
        { "a.Jpeg", "ok 3x2 8" },
        { "b.PNG", "ok 4x1 8" },
        { ".png", "ok 1x1 8" },
        { "c.gif", "Fatal: Couldn't figure out type of image" },
        { "d.jpg.bak", "Fatal: Couldn't figure out type of image" },
        { "png", "Fatal: Couldn't figure out type of image" },
        { "missing.png", "FileNotFound: missing.png not found" },
        { "missing.gif", "FileNotFound: missing.gif not found" },
        { "Pic.jpg", "FileNotFound: Pic.jpg not found" },
        { "bad.png", "Fatal: PNG decompression failed" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, load_result(c.first)) << c.first;
}

TEST(ImageLoad, ColourAndAlphaPairs)
{
    TempDir dir;
    write_pictures();
    // Depths add up: 24-bit colour with an 8-bit mask gives 32 and 8-bit grey gives 16. The alpha
    // picture must be 8 bits and the same size, and the colour picture 8 or 24 bits.
    const std::pair<const char*, const char*> cases[] = {
        { "pic.jpg:mask.png", "ok 8x4 32" },
        { "grey.jpg:mask.png", "ok 8x4 16" },
        { "rgb.png:mask.png", "ok 8x4 32" },
        { "pic.jpg:rgb.png", "Fatal: pic.jpg:rgb.png: Alpha map but isn't 8bpp!" },
        { "pic.jpg:small.png", "Fatal: pic.jpg:small.png: Alpha image is not the same dimensions as the base image!" },
        { "rgba.png:mask.png", "Fatal: rgba.png:mask.png: RGB image must be 8bpp or 24bpp!" },
        { "mask.png:mask.png", "ok 8x4 16" },
        // Sizes are checked before depths.
        { "rgba.png:small.png", "Fatal: rgba.png:small.png: Alpha image is not the same dimensions as the base image!" },
        { "pic.jpg:missing.png", "FileNotFound: missing.png not found" },
        { "missing.jpg:mask.png", "FileNotFound: missing.jpg not found" },
        { "pic.jpg:bad.png", "Fatal: PNG decompression failed" },
        // A name is split at its first colon, so "zlib:" names are pairs.
        { "zlib:x.png", "FileNotFound: zlib not found" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, load_result(c.first)) << c.first;
}

TEST(ImageLoad, PairPixelsInterleaveColourAndAlpha)
{
    TempDir dir;
    write_pictures();
    std::unique_ptr<Image> joined(Image::load("rgb.png:mask.png"));
    std::unique_ptr<Image> colour(Image::load("rgb.png"));
    std::unique_ptr<Image> alpha(Image::load("mask.png"));
    const unsigned char* out = static_cast<const unsigned char*>(joined->get_data());
    const unsigned char* rgb = static_cast<const unsigned char*>(colour->get_data());
    const unsigned char* a = static_cast<const unsigned char*>(alpha->get_data());
    // Pixel i of the pair is four bytes at 4*i: the three colour bytes from offset 3*i of rgb.png,
    // then the alpha byte from offset i of mask.png.
    for (int i = 0; i < 8 * 4; ++i) {
        EXPECT_EQ(rgb[3 * i], out[4 * i]) << i;
        EXPECT_EQ(rgb[3 * i + 1], out[4 * i + 1]) << i;
        EXPECT_EQ(rgb[3 * i + 2], out[4 * i + 2]) << i;
        EXPECT_EQ(a[i], out[4 * i + 3]) << i;
    }

    // mask.png and x.png hold the same ramp, so each two-byte grey-and-alpha pixel repeats a[i]
    // twice.
    std::unique_ptr<Image> grey_pair(Image::load("mask.png:x.png"));
    const unsigned char* la = static_cast<const unsigned char*>(grey_pair->get_data());
    for (int i = 0; i < 8 * 4; ++i) {
        EXPECT_EQ(a[i], la[2 * i]) << i;
        EXPECT_EQ(a[i], la[2 * i + 1]) << i;
    }
}

TEST(ImageLoad, NamesWithTwoColonsAreRefusedBeforeAnyDecoding)
{
    // No pack at all: a refusal after opening a file would be "not found".
    TempDir dir;
    // The message carries the whole name however long it is, as the 100000-colon case shows.
    EXPECT_EQ("Fatal: a.jpg:b.png:c.png: Picture name has more than one colon!", load_result("a.jpg:b.png:c.png"));
    std::string many(100000, ':');
    EXPECT_EQ("Fatal: " + many + ": Picture name has more than one colon!", load_result(many.c_str()));
    // A single colon splits into two empty names, so the empty first name fails lookup and the
    // message has an empty name.
    EXPECT_EQ("FileNotFound:  not found", load_result(":"));
}

TEST(ImageSizes, MultiplicationsThatDoNotFitAreRefused)
{
    struct Case {
        std::size_t a, b, c;
        bool fits;
        std::size_t product;
    };
    const std::size_t max = SIZE_MAX;
    // With a 64-bit size_t the sixth case is 65536 * 65536 * 2^32 = 2^64, one past the largest
    // value; a zero factor fits even beside two maxima.
    const Case cases[] = {
        { 0, max, max, true, 0 },
        { 3, 5, 7, true, 105 },
        { max, 1, 1, true, max },
        { max / 2, 2, 1, true, (max / 2) * 2 },
        { max / 2 + 1, 2, 1, false, 0 },
        { 65536, 65536, max / 65536 / 65536 + 1, false, 0 },
        { 1, max, 2, false, 0 },
    };
    for (const Case& c : cases) {
        // Preset to a marker value; product is compared only when the call reports a fit.
        std::size_t product = 12345;
        EXPECT_EQ(c.fits, multiply_size(c.a, c.b, c.c, &product)) << c.a << " " << c.b << " " << c.c;
        if (c.fits) {
            EXPECT_EQ(c.product, product);
        }
    }
    std::size_t bytes = 0;
    // A negative dimension is refused; 3 by 5 pixels at 24 bits is 3 * 5 * 3 = 45 bytes.
    EXPECT_FALSE(picture_bytes(-1, 5, 8, &bytes));
    EXPECT_TRUE(picture_bytes(3, 5, 24, &bytes));
    EXPECT_EQ(45u, bytes);
}
