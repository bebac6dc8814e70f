/*
 * Tests get_texture and release_texture. The upload must hold the leading power-of-two slice of
 * the picture's bytes with a full mipmap chain and fixed parameters, drawn pictures must be
 * upright, oversized pictures must scale down to the size limit, and names must be shared by exact
 * match with reference counts. The cache table may reuse freed slots only from the top, must grow
 * past 256 entries, and must be left as it was by a failed load. Each picture is PNG-encoded in
 * memory and packed into demo.dat before loading. SetUp demands an empty cache (texture_cache_last
 * -1), so each test must release everything it gets; TearDown resets the size limit.
 */
#include "Exception.h"
#include "GLContextFixture.h"
#include "Image.h"
#include "PackWriter.h"
#include "PictureEncoder.h"
#include "TempDir.h"
#include "Texture.h"

#include <GL/glu.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

int channels_of(int colour_type)
{
    // PNG colour types: 2 is RGB, 4 is grey with alpha, 6 is RGBA, and anything else, grey type 0
    // here, has one channel.
    return colour_type == 2 ? 3 : colour_type == 4 ? 2 : colour_type == 6 ? 4 : 1;
}

GLenum format_of(int channels)
{
    const GLenum formats[] = { GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_RGB, GL_RGBA };
    // Only valid for 1 to 4 channels.
    return formats[channels - 1];
}

// Bytes that differ from texel to texel and channel to channel.
std::vector<unsigned char> pattern(size_t count)
{
    std::vector<unsigned char> bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<unsigned char>((i * 37 + 11) % 256);
    return bytes;
}

std::string png_of(int width, int height, int colour_type, const std::vector<unsigned char>& bytes)
{
    PNGOptions o;
    o.colour_type = colour_type;
    return encode_png(width, height, o, std::vector<unsigned>(bytes.begin(), bytes.end()));
}

std::string rgb_png(int width, int height, const std::vector<std::vector<unsigned char>>& pixels)
{
    std::vector<unsigned char> bytes;
    for (const auto& p : pixels)
        bytes.insert(bytes.end(), p.begin(), p.end());
    return png_of(width, height, 2, bytes);
}

std::string one_pixel_png(unsigned char value)
{
    return png_of(1, 1, 0, { value });
}

class TextureTest : public GLContextFixture {
protected:
    void SetUp() override
    {
        GLContextFixture::SetUp();
        if (HasFatalFailure())
            return;
        // A leftover entry means an earlier test did not release what it got, and would skew this
        // test's index checks.
        ASSERT_EQ(-1, texture_cache_last) << "an earlier test left textures in the cache";
    }

    void TearDown() override
    {
        set_texture_size_limit(0);
        GLContextFixture::TearDown();
    }

    // The texture over the whole window, texture row 0 at the top.
    void draw_full_window(texture* t)
    {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // Bottom and top are swapped so y = 0 is the window's top and texture row 0 is drawn
        // there.
        glOrtho(0, 1, 1, 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_TEXTURE_2D);
        t->bind();
        // White under the modulate environment leaves the texture's colours unchanged.
        glColor3f(1, 1, 1);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2f(0, 0);
        glTexCoord2f(1, 0);
        glVertex2f(1, 0);
        glTexCoord2f(1, 1);
        glVertex2f(1, 1);
        glTexCoord2f(0, 1);
        glVertex2f(0, 1);
        glEnd();
        glDisable(GL_TEXTURE_2D);
        glFinish();
    }

    void expect_colour(const std::vector<unsigned char>& expected, int x, int y, const std::string& where)
    {
        std::vector<unsigned char> actual = pixel(x, y);
        // Only RGB is compared, with 10 levels of slack per channel for filtering.
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(expected[c], actual[c], 10) << where << " at " << x << "," << y << " channel " << c;
    }

    TempDir dir;
};

} // namespace

TEST_F(TextureTest, UploadsTheFirstPowerOfTwoPixelsWithMipmaps)
{
    struct Case {
        const char* name;
        int width, height, colour_type;
        int texture_width, texture_height;
        GLint internal_format;
    };
    // Each texture dimension is the largest power of two not above the picture's: 3 to 2, 5 to 4,
    // 300 to 256 and 200 to 128. For 3x3 RGB the 2x2 texture holds the first 12 bytes: all 9 of
    // row 0 and the first pixel of row 1.
    const Case cases[] = {
        { "1x1 rgb.png", 1, 1, 2, 1, 1, GL_RGB8 },
        { "2x2 rgb.png", 2, 2, 2, 2, 2, GL_RGB8 },
        { "3x1 rgb.png", 3, 1, 2, 2, 1, GL_RGB8 },
        { "1x2 rgb.png", 1, 2, 2, 1, 2, GL_RGB8 },
        { "3x3 rgb.png", 3, 3, 2, 2, 2, GL_RGB8 },
        { "2x1 grey.png", 2, 1, 0, 2, 1, GL_LUMINANCE8 },
        { "1x3 grey alpha.png", 1, 3, 4, 1, 2, GL_LUMINANCE8_ALPHA8 },
        { "5x3 rgba.png", 5, 3, 6, 4, 2, GL_RGBA8 },
        { "300x200 rgb.png", 300, 200, 2, 256, 128, GL_RGB8 },
        { "256x256 rgb.png", 256, 256, 2, 256, 256, GL_RGB8 },
    };
    std::vector<PackEntry> entries;
    for (const Case& c : cases) {
        const int channels = channels_of(c.colour_type);
        entries.push_back({ c.name, png_of(c.width, c.height, c.colour_type,
                                           pattern(static_cast<size_t>(c.width) * c.height * channels)) });
    }
    write_pack("demo.dat", entries);

    for (const Case& c : cases) {
        const int channels = channels_of(c.colour_type);
        // Alignments other than one must neither spoil the upload nor be lost.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
        glPixelStorei(GL_PACK_ALIGNMENT, 8);
        texture* t = nullptr;
        try {
            t = get_texture(c.name);
        } catch (Exception* e) {
            // FAIL returns from the test, so the null t below is never used.
            FAIL() << c.name << ": " << e->get_message();
        }
        EXPECT_EQ(1, t->refcount) << c.name;
        GLint value = 0;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &value);
        EXPECT_EQ(8, value) << c.name;
        glGetIntegerv(GL_PACK_ALIGNMENT, &value);
        EXPECT_EQ(8, value) << c.name;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &value);
        // get_texture must leave the new texture bound, since the level queries below read the
        // bound texture.
        EXPECT_EQ(static_cast<GLint>(t->id), value) << c.name << ": the new texture stays bound";

        EXPECT_EQ(c.texture_width, texture_level_parameter(GL_TEXTURE_WIDTH)) << c.name;
        EXPECT_EQ(c.texture_height, texture_level_parameter(GL_TEXTURE_HEIGHT)) << c.name;
        EXPECT_EQ(c.internal_format, texture_level_parameter(GL_TEXTURE_INTERNAL_FORMAT)) << c.name;
        // The first w2 x h2 pixels in memory order, whatever the picture's rows.
        EXPECT_EQ(pattern(static_cast<size_t>(c.texture_width) * c.texture_height * channels),
                  texture_image(format_of(channels), channels))
            << c.name;
        int last = 0;
        // The last mipmap level is the one where both sides reach 1: 256x128 gives level 8,
        // because 256 >> 8 = 1.
        while ((c.texture_width >> last) > 1 || (c.texture_height >> last) > 1)
            ++last;
        EXPECT_EQ(1, texture_level_parameter(GL_TEXTURE_WIDTH, last)) << c.name << ": mipmap chain";
        EXPECT_EQ(1, texture_level_parameter(GL_TEXTURE_HEIGHT, last)) << c.name << ": mipmap chain";

        // The loader must set repeat wrapping, a mipmapped minifying filter and the modulate
        // environment.
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &value);
        EXPECT_EQ(GL_REPEAT, value) << c.name;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &value);
        EXPECT_EQ(GL_REPEAT, value) << c.name;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
        EXPECT_EQ(GL_LINEAR_MIPMAP_NEAREST, value) << c.name;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &value);
        EXPECT_EQ(GL_LINEAR, value) << c.name;
        glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &value);
        EXPECT_EQ(GL_MODULATE, value) << c.name;
        release_texture(t);
    }
    // Put back the default alignment for later tests, and require that nothing in the loop raised
    // a GL error.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    EXPECT_EQ(GL_NO_ERROR, glGetError());
}

TEST_F(TextureTest, DrawnPicturesAreUpright)
{
    const std::vector<unsigned char> red = { 255, 0, 0 }, green = { 0, 255, 0 }, blue = { 0, 0, 255 },
                                     white = { 255, 255, 255 };
    write_pack("demo.dat", { { "four.png", rgb_png(2, 2, { red, green, blue, white }) },
                             { "tall.png", rgb_png(1, 2, { red, blue }) },
                             { "wide.png", rgb_png(2, 1, { green, blue }) } });
    // Samples are taken at the middle of each quarter of the window, away from filtered borders.
    const int q = size / 4;

    texture* four = get_texture("four.png");
    draw_full_window(four);
    expect_colour(red, q, q, "four top left");
    expect_colour(green, 3 * q, q, "four top right");
    expect_colour(blue, q, 3 * q, "four bottom left");
    expect_colour(white, 3 * q, 3 * q, "four bottom right");
    release_texture(four);

    // Rows of 3 bytes: read with four-byte alignment the second row would
    // start one byte late.
    texture* tall = get_texture("tall.png");
    draw_full_window(tall);
    expect_colour(red, 2 * q, q, "tall top");
    expect_colour(blue, 2 * q, 3 * q, "tall bottom");
    release_texture(tall);

    texture* wide = get_texture("wide.png");
    draw_full_window(wide);
    expect_colour(green, q, 2 * q, "wide left");
    expect_colour(blue, 3 * q, 2 * q, "wide right");
    release_texture(wide);
}

TEST_F(TextureTest, ScaledDownToTheSizeLimitAndUploadedAtThatSize)
{
    struct Case {
        int width, height, limit, scaled_width, scaled_height;
    };
    // Each side is capped at the limit: 16x8 under limit 4 gives 4x4, while 16x4 under limit 8
    // keeps its height of 4 and becomes 8x4.
    const Case cases[] = {
        { 16, 8, 4, 4, 4 },
        { 16, 4, 8, 8, 4 },
        { 4, 16, 2, 2, 2 },
        { 2048, 512, 1024, 1024, 512 },
    };
    for (const Case& c : cases) {
        // Flat blocks, one per texel of the scaled texture: any box filter
        // gives the block's colour back.
        const int bw = c.width / c.scaled_width;
        const int bh = c.height / c.scaled_height;
        std::vector<unsigned char> bytes;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const int bx = x / bw, by = y / bh;
                // Colours come from the block indices, so scaled texel (x, y) must carry the
                // colour of block (x, y), as checked below.
                bytes.insert(bytes.end(), { static_cast<unsigned char>(bx * 50 % 256),
                                            static_cast<unsigned char>(by * 60 % 256),
                                            static_cast<unsigned char>((bx + by) * 20 % 256) });
            }
        // Every case reuses the name big.png; the release at the end of each case frees its slot,
        // so the next get_texture loads the new pack instead of finding the old texture.
        write_pack("demo.dat", { { "big.png", png_of(c.width, c.height, 2, bytes) } });
        set_texture_size_limit(c.limit);
        const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height);

        texture* t = get_texture("big.png");
        EXPECT_EQ(c.scaled_width, texture_level_parameter(GL_TEXTURE_WIDTH)) << name;
        EXPECT_EQ(c.scaled_height, texture_level_parameter(GL_TEXTURE_HEIGHT)) << name;
        std::vector<unsigned char> texels = texture_image(GL_RGB, 3);
        ASSERT_EQ(static_cast<size_t>(c.scaled_width) * c.scaled_height * 3, texels.size()) << name;
        for (int y = 0; y < c.scaled_height; ++y)
            for (int x = 0; x < c.scaled_width; ++x) {
                const unsigned char* texel = &texels[(static_cast<size_t>(y) * c.scaled_width + x) * 3];
                // One level of slack for rounding in the downscale.
                ASSERT_NEAR(x * 50 % 256, texel[0], 1) << name << " texel " << x << "," << y;
                ASSERT_NEAR(y * 60 % 256, texel[1], 1) << name << " texel " << x << "," << y;
                ASSERT_NEAR((x + y) * 20 % 256, texel[2], 1) << name << " texel " << x << "," << y;
            }
        release_texture(t);
    }
}

TEST_F(TextureTest, SharedByNameAndDeletedByTheLastHolder)
{
    write_pack("demo.dat", { { "pic.png", one_pixel_png(10) }, { "Pic.png", one_pixel_png(200) } });
    texture* first = get_texture("pic.png");
    texture* second = get_texture("pic.png");
    ASSERT_EQ(first, second);
    EXPECT_EQ(2, first->refcount);
    // texture_cache_last is the index of the highest used slot; one shared entry sits at 0.
    EXPECT_EQ(0, texture_cache_last);

    // Names differ in case: another entry, another picture.
    texture* other = get_texture("Pic.png");
    EXPECT_NE(first, other);
    EXPECT_EQ(1, texture_cache_last);
    other->bind();
    EXPECT_EQ(std::vector<unsigned char>{ 200 }, texture_image(GL_LUMINANCE, 1));
    first->bind();
    EXPECT_EQ(std::vector<unsigned char>{ 10 }, texture_image(GL_LUMINANCE, 1));
    release_texture(other);

    const GLuint id = first->id;
    release_texture(second);
    EXPECT_EQ(1, first->refcount);
    // The GL texture survives while any holder remains and is deleted with the last release, which
    // also empties the table.
    EXPECT_TRUE(glIsTexture(id));
    release_texture(first);
    EXPECT_FALSE(glIsTexture(id));
    EXPECT_EQ(-1, texture_cache_last);

    // A null release must change nothing.
    release_texture(nullptr);
    EXPECT_EQ(-1, texture_cache_last);
}

TEST_F(TextureTest, FreedEntriesAreReusedOnlyFromTheTop)
{
    write_pack("demo.dat", { { "a.png", one_pixel_png(1) }, { "b.png", one_pixel_png(2) },
                             { "c.png", one_pixel_png(3) }, { "d.png", one_pixel_png(4) } });
    // a, b and c take slots 0, 1 and 2.
    texture* a = get_texture("a.png");
    texture* b = get_texture("b.png");
    texture* c = get_texture("c.png");
    release_texture(a);
    // Freeing a lower slot clears its texture but not its name, and the top stays at 2.
    EXPECT_EQ(2, texture_cache_last);
    EXPECT_EQ(nullptr, texture_cache[0].tex);
    EXPECT_EQ("a.png", texture_cache[0].name);

    // New loads go above the top, never into the freed slot 0.
    texture* d = get_texture("d.png");
    EXPECT_EQ(3, texture_cache_last);
    EXPECT_EQ(d, texture_cache[3].tex);
    // The freed entry keeps its name but is passed over: a fresh load.
    texture* again = get_texture("a.png");
    EXPECT_EQ(4, texture_cache_last);
    EXPECT_EQ(again, texture_cache[4].tex);
    EXPECT_EQ(1, again->refcount);
    EXPECT_EQ(nullptr, texture_cache[0].tex);

    release_texture(again);
    // Releasing the top entry drops the top to the highest slot still in use, here d at 3.
    EXPECT_EQ(3, texture_cache_last);
    release_texture(c);
    // c's slot 2 is below the top, so the top stays at 3.
    EXPECT_EQ(3, texture_cache_last);
    release_texture(d);
    // Releasing d drops the top past the freed slot 2 down to b at 1.
    EXPECT_EQ(1, texture_cache_last);
    release_texture(b);
    // Slot 0 is free too, so the table becomes empty.
    EXPECT_EQ(-1, texture_cache_last);

    texture* next = get_texture("c.png");
    // With the table empty, the next load starts again at slot 0 and overwrites the old name
    // there.
    EXPECT_EQ(0, texture_cache_last);
    EXPECT_EQ(next, texture_cache[0].tex);
    EXPECT_EQ("c.png", texture_cache[0].name);
    release_texture(next);
}

TEST_F(TextureTest, MoreThan256PicturesGrowTheTable)
{
    // More than 256 pictures, so the table has to grow past 256 entries.
    const int count = 300;
    std::vector<PackEntry> entries;
    for (int i = 0; i < count; ++i)
        entries.push_back({ "p" + std::to_string(i) + ".png", one_pixel_png(static_cast<unsigned char>(i)) });
    write_pack("demo.dat", entries);

    std::vector<texture*> textures;
    for (int i = 0; i < count; ++i)
        textures.push_back(get_texture(("p" + std::to_string(i) + ".png").c_str()));
    EXPECT_EQ(count - 1, texture_cache_last);
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(textures[i], texture_cache[i].tex) << i;
        textures[i]->bind();
        EXPECT_EQ(std::vector<unsigned char>{ static_cast<unsigned char>(i) }, texture_image(GL_LUMINANCE, 1)) << i;
    }
    // Entries past the first 256 are found like the others.
    texture* hit = get_texture("p280.png");
    EXPECT_EQ(textures[280], hit);
    // A second get of an existing name only raises the count.
    EXPECT_EQ(2, hit->refcount);
    release_texture(hit);

    for (texture* t : textures)
        release_texture(t);
    EXPECT_EQ(-1, texture_cache_last);
}

TEST_F(TextureTest, FailedLoadsLeaveTheCacheAsItWas)
{
    // bad.png's bytes are not a PNG, so decoding fails.
    write_pack("demo.dat", { { "ok.png", one_pixel_png(5) }, { "bad.png", "not a picture" } });
    texture* ok = get_texture("ok.png");
    try {
        get_texture("missing.png");
        // Reached only if no exception was thrown.
        ADD_FAILURE();
    } catch (FileNotFoundException* e) {
        EXPECT_STREQ("missing.png not found", e->get_message());
    }
    try {
        get_texture("bad.png");
        ADD_FAILURE();
    } catch (FatalException* e) {
        EXPECT_STREQ("PNG decompression failed", e->get_message());
    }
    // Neither failed load may leave an entry behind, and ok.png's count is unchanged.
    EXPECT_EQ(0, texture_cache_last);
    EXPECT_EQ(1, ok->refcount);
    release_texture(ok);
    EXPECT_EQ(-1, texture_cache_last);
}
