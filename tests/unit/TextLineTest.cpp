#include "EnvOverride.h"
#include "Exception.h"
#include "FontEncoder.h"
#include "FontFinds.h"
#include "PackWriter.h"
#include "PictureEncoder.h"
#include "TextLine.h"

#include <algorithm>
#include <climits>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

const char dejavu_path[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The bitmap font's one strike is 16 pixels: size 6 asks for 6 x 8/3 = 16.
const int mono_size = 6;

struct Coverage {
    int width;
    std::vector<unsigned char> pixels;

    unsigned char at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

Coverage render(File* font, const char* text, int size, int* text_width = nullptr)
{
    TextLine line(font, text, size, TextLine::render_only);
    if (text_width)
        *text_width = line.text_width;
    return Coverage{ line.texture_width,
                     std::vector<unsigned char>(line.pixels, line.pixels + line.texture_width * 128) };
}

// Smallest box holding every covered texel: left, top, right, bottom (inclusive).
struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};

Box ink(const Coverage& c)
{
    Box box;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < c.width; ++x)
            if (c.at(x, y)) {
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
            }
    return box;
}

class TextLineDejaVu : public testing::Test {
protected:
    void SetUp() override
    {
        std::string bytes = read_file(dejavu_path);
        if (bytes.empty())
            GTEST_SKIP() << dejavu_path << " missing (package fonts-dejavu-core)";
        font.reset(new BytesFile(bytes));
    }
    std::unique_ptr<BytesFile> font;
};

std::string error_of(File* font, const char* text, int size)
{
    try {
        TextLine line(font, text, size, TextLine::render_only);
        return "";
    } catch (FatalException* e) {
        return e->get_message();
    }
}

} // namespace

TEST_F(TextLineDejaVu, EmptyTextIsOneTransparentTexel)
{
    int text_width = -1;
    Coverage c = render(font.get(), "", 24, &text_width);
    EXPECT_EQ(0, text_width);
    EXPECT_EQ(1, c.width);
    EXPECT_EQ(std::vector<unsigned char>(128, 0), c.pixels);
}

TEST_F(TextLineDejaVu, CapitalSitsOnTheBaselineCentred)
{
    // Size 24: an em of 64 pixels; DejaVu's capitals are 0.73 em high.
    int text_width = 0;
    Coverage c = render(font.get(), "H", 24, &text_width);
    EXPECT_NEAR(48, text_width, 1);  // the advance of H, 0.75 em
    EXPECT_EQ(64, c.width);
    Box box = ink(c);
    EXPECT_EQ(95, box.bottom);
    EXPECT_NEAR(96 - 47, box.top, 1);
    const int pen = (64 - text_width) / 2;
    EXPECT_GE(box.left, pen);
    EXPECT_LT(box.right, pen + text_width);
    EXPECT_EQ(255, c.at((box.left + box.right) / 2, (box.top + box.bottom) / 2));  // the crossbar
}

TEST_F(TextLineDejaVu, PenAdvancesGlyphByGlyph)
{
    int one = 0;
    int two = 0;
    Coverage single = render(font.get(), "H", 24, &one);
    Coverage twice = render(font.get(), "HH", 24, &two);
    ASSERT_EQ(2 * one, two);
    ASSERT_EQ(128, twice.width);
    // The second H is the first one moved right by one advance.
    const int first = (128 - two) / 2;
    const int alone = (64 - one) / 2;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < one; ++x) {
            ASSERT_EQ(single.at(alone + x, y), twice.at(first + x, y)) << x << "," << y;
            ASSERT_EQ(single.at(alone + x, y), twice.at(first + one + x, y)) << x << "," << y;
        }
}

TEST_F(TextLineDejaVu, WidthsRoundUpToPowersOfTwo)
{
    for (const char* text : { "i", "Hi", "Hello", "Hello, world", "A longer line of text for the demo" }) {
        int text_width = 0;
        Coverage c = render(font.get(), text, 24, &text_width);
        EXPECT_GE(c.width, text_width) << text;
        EXPECT_LT(c.width, 2 * text_width) << text;
        EXPECT_EQ(0, c.width & (c.width - 1)) << text;
        Box box = ink(c);
        EXPECT_GE(box.left, (c.width - text_width) / 2 - 2) << text;  // a bearing may reach left of the pen
    }
}

TEST_F(TextLineDejaVu, DescendersGoBelowTheBaselineAndLargeGlyphsAreCut)
{
    Box g = ink(render(font.get(), "g", 24));
    EXPECT_GT(g.bottom, 96);
    EXPECT_LT(g.top, 96);

    // Size 100: an em of 266 pixels, taller than the 128 rows.
    Box big = ink(render(font.get(), "|", 100));
    EXPECT_EQ(0, big.top);
    EXPECT_EQ(127, big.bottom);
}

TEST_F(TextLineDejaVu, BytesAboveAsciiDrawTheMissingGlyph)
{
    int width = 0;
    Box box = ink(render(font.get(), "\xE9", 24, &width));
    EXPECT_GT(width, 0);
    EXPECT_GE(box.right, box.left);
    int notdef_width = 0;
    render(font.get(), "\x01", 24, &notdef_width);  // no glyph in the face either
    EXPECT_EQ(notdef_width, width);
}

TEST_F(TextLineDejaVu, GlyphsBeyondTheFloorOfFreeTypesLimitStillDraw)
{
    // Size 4000: an em of 10667 pixels, and an '@' of 86 MB, more than the
    // 64 MiB that smaller sizes allow FreeType in one block.
    FreeTypeLibrary::Requests requests;
    TextLine line(font.get(), "@", 4000, TextLine::render_only, &requests);
    EXPECT_EQ(0u, requests.largest_refused);
    EXPECT_GT(requests.largest_granted, size_t(64) << 20);
    EXPECT_LE(requests.largest_granted, TextLine::freetype_block_limit(4000));
    EXPECT_NEAR(10667, line.text_width, 200);  // the advance of '@', 1.0 em
    Coverage c{ line.texture_width, std::vector<unsigned char>(line.pixels, line.pixels + line.texture_width * 128) };
    EXPECT_GE(ink(c).right, 0);
}

TEST_F(TextLineDejaVu, FreeTypePropertiesFromTheEnvironmentApply)
{
    // DejaVu's hinting at 13 pixels an em differs between the TrueType
    // interpreters, and FreeType's default is version 40.
    const char* text = "Hamburgefonstiv";
    Coverage plain;
    {
        EnvOverride none("FREETYPE_PROPERTIES", "");
        plain = render(font.get(), text, 5);
    }
    EnvOverride older("FREETYPE_PROPERTIES", "truetype:interpreter-version=35");
    Coverage tuned = render(font.get(), text, 5);
    ASSERT_EQ(plain.width, tuned.width);
    const auto differing = std::mismatch(plain.pixels.begin(), plain.pixels.end(), tuned.pixels.begin());
    EXPECT_TRUE(differing.first != plain.pixels.end()) << "the line is the same with the variable set";
}

TEST_F(TextLineDejaVu, FontErrors)
{
    BytesFile garbage("this is not a font");
    EXPECT_EQ("Face opening failed.", error_of(&garbage, "x", 24));
    BytesFile empty("");
    EXPECT_EQ("Face opening failed.", error_of(&empty, "x", 24));
    EXPECT_EQ("Size set failed.", error_of(font.get(), "x", 100000000));
    EXPECT_EQ("", error_of(font.get(), "x", 0));
    EXPECT_EQ("", error_of(font.get(), "x", -5));
}

TEST(TextLineMono, OneBitGlyphsAreCopiedByPitch)
{
    BytesFile font(mono_bdf);
    int text_width = 0;
    Coverage c = render(&font, "A", mono_size, &text_width);
    ASSERT_EQ(12, text_width);
    ASSERT_EQ(16, c.width);
    // Pen at (16 - 12) / 2 = 2; the glyph's four rows end on the baseline.
    const char* rows[4] = { "1111111111", "1000000001", "1010000101", "1111111111" };
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 16; ++x) {
            bool on = y >= 92 && y < 96 && x >= 2 && x < 12 && rows[y - 92][x - 2] == '1';
            ASSERT_EQ(on ? 255 : 0, c.at(x, y)) << x << "," << y;
        }
}

TEST(TextLineMono, ColumnsLeftOfTheTextureAreDropped)
{
    BytesFile font(mono_bdf);
    int text_width = 0;
    Coverage c = render(&font, "B", mono_size, &text_width);
    ASSERT_EQ(8, text_width);
    ASSERT_EQ(8, c.width);
    // The pen starts at 0 and the glyph 3 columns left of it: only its
    // last three columns (bits "100" and "100") land in the texture.
    const char* rows[2] = { "111111", "101001" };
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 8; ++x) {
            bool on = y >= 95 && y < 97 && x < 3 && rows[y - 95][x + 3] == '1';
            ASSERT_EQ(on ? 255 : 0, c.at(x, y)) << x << "," << y;
        }
}

TEST(TextLineTrueType, EncodedFontDrawsItsGlyphsAndLinesBeyondTheLimitAreRefused)
{
    BytesFile font(sample_truetype());
    int text_width = 0;
    Box a = ink(render(&font, "A", 24, &text_width));
    // Size 24: an em of 64 pixels; 'A' is 700 of 1024 units wide and high.
    EXPECT_EQ(44, text_width);
    EXPECT_NEAR(44, a.right - a.left + 1, 2);
    EXPECT_NEAR(96 - 45, a.top, 2);
    EXPECT_EQ(95, a.bottom);

    // A blank glyph 4095 ems wide: sixteen of them need a 2^23-texel line,
    // 1 GiB of coverage, refused before it is allocated.
    std::vector<FontGlyph> glyphs = { { 0, 16, {} }, { ' ', 65520, {} } };
    BytesFile wide(encode_truetype(glyphs, 16));
    EXPECT_EQ("", error_of(&wide, " ", 1));
    EXPECT_EQ("Out of memory!", error_of(&wide, "                ", 24));
}

TEST(TextLineTrueType, SizesBelowOnePointDrawAtOnePoint)
{
    // One glyph, a bar 30 ems wide and one em high: 40 pixels wide at one
    // point (an em of 4/3 pixels), 80 at size 1 (two points).
    const std::vector<FontPoint> bar = { { 0, 0, true }, { 0, 16, true }, { 480, 16, true }, { 480, 0, true } };
    std::vector<FontGlyph> glyphs = { { 0, 16, {} }, { '-', 480, { bar } } };
    BytesFile font(encode_truetype(glyphs, 16));
    int text_width = 0;
    render(&font, "-", 1, &text_width);
    EXPECT_EQ(80, text_width);

    Coverage one_point = render(&font, "-", 0, &text_width);
    ASSERT_EQ(40, text_width);
    ASSERT_GE(ink(one_point).right, 0);
    for (int size : { -1, -1000, -16777216, -16777217, INT_MIN }) {
        SCOPED_TRACE(size);
        ASSERT_EQ("", error_of(&font, "-", size));
        Coverage c = render(&font, "-", size, &text_width);
        EXPECT_EQ(40, text_width);
        EXPECT_EQ(one_point.pixels, c.pixels);
    }
}

// FreeType's one-block limit follows the em FreeType draws: four ems
// square, 64 MiB at least; every size below one point draws at one point.
TEST(TextLineLimit, FollowsTheEmFreeTypeDraws)
{
    const double floor = 64.0 * 1024 * 1024;
    struct Case {
        int size;
        double limit;
    } cases[] = {
        { 24, floor },
        { 768, floor },  // an em of 2048 pixels: exactly the floor
        { 769, 67283740 },
        { 1000, 113777777 },
        { 0, floor },
        { -1, floor },
        { -1000, floor },
        { INT_MIN, floor },
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.limit, double(TextLine::freetype_block_limit(c.size)), 1.0) << "size " << c.size;
}

TEST(TextLineHostileFont, GlyphsAskingForHugeBitmapsAreLeftOut)
{
    // Fuzz finds: TrueType fonts whose one glyph wants a bitmap hundreds of
    // ems wide; the first byte picks the size (24 in both), as for the
    // fuzz target, and the text is the fuzz target's.
    struct Case {
        const char* name;
        const unsigned char* bytes;
        size_t length;
        char bad_glyph;
        size_t bitmap_bytes;
    };
    const Case cases[] = {
        { "glyph-441MB", font_glyph_441MB, sizeof font_glyph_441MB, 'g', 441076905 },
        { "glyph-542MB", font_glyph_542MB, sizeof font_glyph_542MB, 'o', 542370448 },
    };
    const std::string text = "AVg o|B\xE9\x01";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int size = 1 + c.bytes[0] % 64;
        BytesFile font(std::string(reinterpret_cast<const char*>(c.bytes) + 1, c.length - 1));
        FreeTypeLibrary::Requests requests;
        TextLine line(&font, text.c_str(), size, TextLine::render_only, &requests);
        EXPECT_EQ(c.bitmap_bytes, requests.largest_refused);
        EXPECT_LE(requests.largest_granted, TextLine::freetype_block_limit(size)) << "FreeType held a larger block";

        // The line is the line without the bad glyph, and has ink.
        std::string without = text;
        without.erase(without.find(c.bad_glyph), 1);
        int width_without = 0;
        Coverage expected = render(&font, without.c_str(), size, &width_without);
        EXPECT_EQ(width_without, line.text_width);
        ASSERT_EQ(expected.width, line.texture_width);
        EXPECT_TRUE(std::equal(expected.pixels.begin(), expected.pixels.end(), line.pixels));
        EXPECT_GE(ink(expected).right, 0);
    }
}
