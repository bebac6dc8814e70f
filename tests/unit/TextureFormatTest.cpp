/*
 * Tests that texture maps exactly four pixel depths to GL formats: 8, 16, 24 and 32 bits give
 * luminance, luminance-alpha, RGB and RGBA, each paired with its 8-bit-per-channel internal
 * format. Every other depth tried throws a FatalException pointer whose message names the refusing
 * function. FakeImage lets the texture constructor be driven with a depth that no decoder
 * produces.
 */
#include "Exception.h"
#include "Image.h"
#include "Texture.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// A picture of any depth, for the guards no decoder can reach.
class FakeImage : public Image {
public:
    // Fills the inherited size and depth fields directly; the single byte gives get_data an
    // address to return without any pixel storage.
    FakeImage(int w, int h, int depth) : byte(0)
    {
        width = w;
        height = h;
        bpp = depth;
    }
    void* get_data() override { return &byte; }
    unsigned char byte;
};

} // namespace

TEST(TextureFormat, FormatsByDepth)
{
    EXPECT_EQ(static_cast<GLenum>(GL_LUMINANCE), texture::get_opengl_format(8));
    EXPECT_EQ(static_cast<GLenum>(GL_LUMINANCE_ALPHA), texture::get_opengl_format(16));
    EXPECT_EQ(static_cast<GLenum>(GL_RGB), texture::get_opengl_format(24));
    EXPECT_EQ(static_cast<GLenum>(GL_RGBA), texture::get_opengl_format(32));
    EXPECT_EQ(GL_LUMINANCE8, texture::get_opengl_internal_format(8));
    EXPECT_EQ(GL_LUMINANCE8_ALPHA8, texture::get_opengl_internal_format(16));
    EXPECT_EQ(GL_RGB8, texture::get_opengl_internal_format(24));
    EXPECT_EQ(GL_RGBA8, texture::get_opengl_internal_format(32));
}

TEST(TextureFormat, UnknownDepthsAreRefused)
{
    for (int bpp : { 0, 1, 4, 12, 48, 64 }) {
        try {
            texture::get_opengl_format(bpp);
            // Reached only when no exception was thrown; streaming the depth shows which value got
            // through.
            ADD_FAILURE() << bpp;
        } catch (FatalException* e) {
            EXPECT_STREQ("texture::get_opengl_format(): Unknown bpp!", e->get_message());
        }
        try {
            texture::get_opengl_internal_format(bpp);
            ADD_FAILURE() << bpp;
        } catch (FatalException* e) {
            EXPECT_STREQ("texture::get_opengl_internal_format(): Unknown bpp!", e->get_message());
        }
    }
    // The upload checks the depth before it touches GL.
    FakeImage odd(1, 1, 12);
    try {
        // The message expected is get_opengl_format's own, so the constructor asks for the format
        // before any other step can throw.
        texture t(&odd);
        ADD_FAILURE();
    } catch (FatalException* e) {
        EXPECT_STREQ("texture::get_opengl_format(): Unknown bpp!", e->get_message());
    }
}
