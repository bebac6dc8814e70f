/*
 * Checks TextLine's GL texture against the coverage the same text renders in render_only mode. The
 * tests cover the upload's size, format and texels, the one-texel empty line, halving under a
 * texture size limit, and where draw puts its quad and how it blends. They also check that draw
 * leaves GL enables, matrix mode and matrices as it found them. The fixture loads the system
 * DejaVu font and skips when it is absent; TearDown resets the size limit so it cannot leak into
 * later tests.
 */
#include "GLContextFixture.h"
#include "PackWriter.h"
#include "PictureEncoder.h"
#include "TextLine.h"
#include "Texture.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

const char dejavu_path[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class TextLineDrawTest : public GLContextFixture {
protected:
    void SetUp() override
    {
        GLContextFixture::SetUp();
        // A failed base setup has no GL context, so the font is not loaded.
        if (HasFatalFailure())
            return;
        std::string bytes = read_file(dejavu_path);
        if (bytes.empty())
            GTEST_SKIP() << dejavu_path << " missing (package fonts-dejavu-core)";
        font.reset(new BytesFile(bytes));
    }

    void TearDown() override
    {
        set_texture_size_limit(0);
        GLContextFixture::TearDown();
    }

    // A render_only line keeps its pixels, texture_width times 128 bytes with one coverage byte
    // per texel. The uploaded line's pixels are gone, so this copy is what the texture is compared
    // against.
    std::vector<unsigned char> coverage(const char* text, int size)
    {
        TextLine line(font.get(), text, size, TextLine::render_only);
        return std::vector<unsigned char>(line.pixels, line.pixels + line.texture_width * 128);
    }

    void expect_uploaded(const TextLine& line, int width, const std::vector<unsigned char>& alpha)
    {
        // The texture must be width x 128 luminance-alpha, every texel with luminance 255 and
        // alpha equal to the coverage. ASSERT stops at the first bad texel rather than reporting
        // thousands.
        glBindTexture(GL_TEXTURE_2D, line.texture_id);
        ASSERT_EQ(width, texture_level_parameter(GL_TEXTURE_WIDTH));
        ASSERT_EQ(128, texture_level_parameter(GL_TEXTURE_HEIGHT));
        EXPECT_EQ(GL_LUMINANCE8_ALPHA8, texture_level_parameter(GL_TEXTURE_INTERNAL_FORMAT));
        std::vector<unsigned char> texels = texture_image(GL_LUMINANCE_ALPHA, 2);
        ASSERT_EQ(alpha.size() * 2, texels.size());
        for (size_t i = 0; i < alpha.size(); ++i) {
            ASSERT_EQ(255, texels[2 * i]) << "texel " << i;
            ASSERT_EQ(alpha[i], texels[2 * i + 1]) << "texel " << i;
        }
    }

    std::unique_ptr<BytesFile> font;
};

// This mirrors one halving of the width only: each row's pairs are averaged with truncation, so (3
// + 4) / 2 = 3, and all 128 rows are kept.
std::vector<unsigned char> halved(const std::vector<unsigned char>& rows, int width)
{
    std::vector<unsigned char> out;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < width / 2; ++x)
            out.push_back(static_cast<unsigned char>((rows[y * width + 2 * x] + rows[y * width + 2 * x + 1]) / 2));
    return out;
}

} // namespace

TEST_F(TextLineDrawTest, UploadHoldsTheRenderedCoverage)
{
    TextLine line(font.get(), "Hello", 24);
    // After uploading, the line holds no pixels, which is why coverage renders a separate line.
    EXPECT_EQ(nullptr, line.pixels);
    expect_uploaded(line, line.texture_width, coverage("Hello", 24));
    GLint value = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &value);
    EXPECT_EQ(GL_CLAMP, value);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &value);
    EXPECT_EQ(GL_CLAMP, value);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
    EXPECT_EQ(GL_LINEAR_MIPMAP_LINEAR, value);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &value);
    EXPECT_EQ(GL_LINEAR, value);
}

TEST_F(TextLineDrawTest, EmptyLineIsOneTexelWide)
{
    // Rows of two bytes: uploaded right only with one-byte alignment.
    TextLine line(font.get(), "", 24);
    EXPECT_EQ(1, line.texture_width);
    expect_uploaded(line, 1, std::vector<unsigned char>(128, 0));
}

TEST_F(TextLineDrawTest, WideLinesAreHalvedToTheSizeLimit)
{
    std::vector<unsigned char> full = coverage("Hello", 24);
    TextLine line(font.get(), "Hello", 24);
    const int width = line.texture_width;
    // Two halvings are needed to reach the limit below: 256 to 128 to 64.
    ASSERT_EQ(256, width);
    set_texture_size_limit(64);
    TextLine limited(font.get(), "Hello", 24);
    // The line's texture_width stays at its full 256 while the uploaded texture is 64 wide.
    EXPECT_EQ(256, limited.texture_width);
    expect_uploaded(limited, 64, halved(halved(full, 256), 128));
}

TEST_F(TextLineDrawTest, DrawPlacesTheQuadAndBlends)
{
    TextLine line(font.get(), "H", 24);
    ASSERT_EQ(64, line.texture_width);
    // The quad: left 0.75 (x + (512 - 64) / 1280), 0.75 x 64 / 640 wide,
    // from y down 0.2; at x 0.5, y 0.3 that is 0.6375..0.7125 by 0.3..0.5.
    const int left = static_cast<int>(0.6375 * size), right = static_cast<int>(0.7125 * size) + 1;
    const int top = static_cast<int>(0.3 * size), bottom = static_cast<int>(0.5 * size) + 1;

    for (bool add : { false, true }) {
        const std::string mode = add ? "add" : "blend";
        // Grey 0.5 reads back as about 128, the value every pixel outside the quad must keep.
        glClearColor(0.5f, 0.5f, 0.5f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // Depth test, lighting, a translated projection and a rotated modelview are set up so that
        // draw must place the quad by its own matrices. The expected quad ignores the translation
        // and rotation, and the checks after drawing demand that all of this state is restored.
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_LIGHTING);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glTranslatef(0.25f, 0, 0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glRotatef(30, 0, 0, 1);
        GLfloat projection[16], modelview[16];
        glGetFloatv(GL_PROJECTION_MATRIX, projection);
        glGetFloatv(GL_MODELVIEW_MATRIX, modelview);

        line.draw(0.5f, 0.3f, 1, 0, 0, 1, add);
        // The drawing must finish before pixels are read back.
        glFinish();

        int lit = 0;
        for (int y = 0; y < size; y += 1)
            for (int x = 0; x < size; x += 1) {
                std::vector<unsigned char> p = pixel(x, y);
                const bool inside = x >= left && x <= right && y >= top && y <= bottom;
                if (!inside) {
                    ASSERT_NEAR(128, p[0], 2) << mode << " outside the quad at " << x << "," << y;
                    continue;
                }
                // Only clearly red pixels are judged; antialiased edges inside the quad are
                // skipped.
                if (p[0] < 160)
                    continue;
                ++lit;
                // Red text: added over grey it leaves green alone; blended it
                // replaces the grey.
                if (add)
                    EXPECT_NEAR(128, p[1], 2) << mode << " at " << x << "," << y;
                else
                    EXPECT_LT(p[1], 110) << mode << " at " << x << "," << y;
            }
        // At least a few glyph pixels must be lit in each mode, so an empty quad cannot pass.
        EXPECT_GT(lit, 10) << mode;

        // draw must leave these capabilities off and the matrix mode at modelview.
        EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST)) << mode;
        EXPECT_FALSE(glIsEnabled(GL_LIGHTING)) << mode;
        EXPECT_FALSE(glIsEnabled(GL_BLEND)) << mode;
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D)) << mode;
        GLint matrix_mode = 0;
        glGetIntegerv(GL_MATRIX_MODE, &matrix_mode);
        EXPECT_EQ(GL_MODELVIEW, matrix_mode) << mode;
        GLfloat after[16];
        glGetFloatv(GL_PROJECTION_MATRIX, after);
        // Both matrices must match the saved ones bit for bit.
        EXPECT_EQ(0, std::memcmp(projection, after, sizeof after)) << mode;
        glGetFloatv(GL_MODELVIEW_MATRIX, after);
        EXPECT_EQ(0, std::memcmp(modelview, after, sizeof after)) << mode;
    }
}
