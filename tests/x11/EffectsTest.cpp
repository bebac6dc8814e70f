#include "ShowFixture.h"

#include "PictureEncoder.h"
#include "Texture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// An image element over the whole 4/3 x 1 screen.
std::string full_screen_image(const std::string& file, float alpha, float start = 0, float end = 10)
{
    return "<image file='" + file + "' curve='linear'>"
           "<start time='" + std::to_string(start) + "' xcsize='1.3333333' ycsize='1' xpos='0.6666667' ypos='0.5'"
           " xsize='0' ysize='0' alpha='" + std::to_string(alpha) + "'/>"
           "<end time='" + std::to_string(end) + "'/></image>";
}

std::string show(const std::string& body)
{
    return "<demo title='effects'>" + body + "</demo>";
}

} // namespace

class Effects : public ShowTest {};

TEST_F(Effects, ImageDrawsItsPictureTheRightWayUpAtItsPlace)
{
    std::string picture = rgb_png(2, 2, { 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF });
    ASSERT_TRUE(load({ { "demo.xml", show(full_screen_image("four.png", 1)) }, { "four.png", picture } })) << error;
    const auto& frames = play({ 0, 1 });
    ASSERT_EQ(1u, frames.size());
    const FrameGrab& f = frames[0];
    EXPECT_TRUE(colour_near(0xFF0000, f.at_fraction(0.25, 0.25), 8));
    EXPECT_TRUE(colour_near(0x00FF00, f.at_fraction(0.75, 0.25), 8));
    EXPECT_TRUE(colour_near(0x0000FF, f.at_fraction(0.25, 0.75), 8));
    EXPECT_TRUE(colour_near(0xFFFFFF, f.at_fraction(0.75, 0.75), 8));
    // Clamped to its edge texels: the corners keep their own colour, with
    // nothing of the far side wrapped around or of a border blended in.
    EXPECT_TRUE(colour_near(0xFF0000, f.at(0, 0), 2));
    EXPECT_TRUE(colour_near(0x00FF00, f.at(f.width - 1, 0), 2));
    EXPECT_TRUE(colour_near(0x0000FF, f.at(0, f.height - 1), 2));
    EXPECT_TRUE(colour_near(0xFFFFFF, f.at(f.width - 1, f.height - 1), 2));
}

TEST_F(Effects, ImageCurvesMoveSizeAndFadeTheQuad)
{
    std::string white = rgb_png(16, 16, std::vector<unsigned>(256, 0xFFFFFF));
    // Centre (0.6667, 0.5), 0.2 wide and high about it, then grown 0.2 to
    // the right only; half transparent.
    std::string script = show("<image file='w.png' curve='linear'>"
                              "<start time='0' xcsize='0.2' ycsize='0.2' xpos='0.6666667' ypos='0.5' xsize='0.2'"
                              " ysize='0' alpha='0.5'/><end time='10'/></image>");
    ASSERT_TRUE(load({ { "demo.xml", script }, { "w.png", white } })) << error;
    const FrameGrab& f = play({ 0, 1 }).at(0);
    // Screen x = 0.75 * x: the quad spans x 0.5667..0.9667 → 0.425..0.725.
    EXPECT_TRUE(colour_near(0x808080, f.at_fraction(0.45, 0.5), 2));
    EXPECT_TRUE(colour_near(0x808080, f.at_fraction(0.70, 0.5), 2));
    EXPECT_TRUE(colour_near(0x000000, f.at_fraction(0.40, 0.5), 0));
    EXPECT_TRUE(colour_near(0x000000, f.at_fraction(0.75, 0.5), 0));
    EXPECT_TRUE(colour_near(0x000000, f.at_fraction(0.5, 0.35), 0));
    EXPECT_TRUE(colour_near(0x000000, f.at_fraction(0.5, 0.65), 0));
}

TEST_F(Effects, InvertTurnsAKnownColourAround)
{
    std::string colour = rgb_png(1, 1, { 0xC86432 });
    std::string script = show(full_screen_image("c.png", 1)
                              + "<invert curve='linear' layer='1'><start time='0' alpha='1'/><point time='1' alpha='1'/>"
                                "<point time='1' alpha='0.5'/><point time='2' alpha='0.5'/><point time='2' alpha='0'/>"
                                "<end time='3' alpha='0'/></invert>");
    ASSERT_TRUE(load({ { "demo.xml", script }, { "c.png", colour } })) << error;
    const auto& frames = play({ 0, 0.5f, 1.5f, 2.5f });
    ASSERT_EQ(3u, frames.size());
    EXPECT_TRUE(colour_near(0x379BCD, frames[0].at_fraction(0.5, 0.5), 2));
    EXPECT_TRUE(colour_near(0x808080, frames[1].at_fraction(0.5, 0.5), 2));
    EXPECT_TRUE(colour_near(0xC86432, frames[2].at_fraction(0.5, 0.5), 2));
}

namespace {

// A picture whose every pixel tells where it is: red = x, green = y.
std::string coordinate_picture(int width, int height)
{
    std::vector<unsigned> colours;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            colours.push_back(unsigned(x) << 16 | unsigned(y) << 8 | 0x4D);
    }
    return rgb_png(width, height, colours);
}

// Checks the centre of every picture pixel on screen: any wrong tile order,
// seam or row misalignment shows up as a wrong coordinate.
// The screen is given one unit per window pixel, so every pixel centre
// falls on a texel centre.
void expect_coordinates(const FrameGrab& f, int width, int height, int xoffs, int yoffs)
{
    const int screenwidth = 640, screenheight = 480;
    int wrong = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double fx = (x + xoffs + 0.5) / screenwidth;
            double fy = (y + yoffs + 0.5) / screenheight;
            unsigned expected = unsigned(x) << 16 | unsigned(y) << 8 | 0x4D;
            if (!colour_near(expected, f.at_fraction(fx, fy), 1) && ++wrong <= 5)
                ADD_FAILURE() << "picture pixel " << x << "," << y << ": "
                              << colour_near(expected, f.at_fraction(fx, fy), 1).message();
        }
    }
    EXPECT_EQ(0, wrong);
}

} // namespace

TEST_F(Effects, BackgroundShowsEveryPixelInPlace)
{
    // 101 x 71: columns of 1, 4, 32 and 64 pixels, rows of 1, 2, 4 and 64,
    // and rows of 1 and 3 bytes that test the row alignment.
    std::string script = show("<background file='xy.png' curve='linear' xoffs='7' yoffs='3' screenwidth='640'"
                              " screenheight='480'><start time='0' alpha='1'/><end time='10'/></background>");
    ASSERT_TRUE(load({ { "demo.xml", script }, { "xy.png", coordinate_picture(101, 71) } })) << error;
    const FrameGrab& f = play({ 0, 1 }).at(0);
    expect_coordinates(f, 101, 71, 7, 3);
}

TEST_F(Effects, BackgroundFoldsTilesLargerThanTheTextureLimit)
{
    set_texture_size_limit(16);
    std::string script = show("<background file='xy.png' curve='linear' xoffs='10' yoffs='5' screenwidth='640'"
                              " screenheight='480'><start time='0' alpha='1'/><end time='10'/></background>");
    bool loaded = load({ { "demo.xml", script }, { "xy.png", coordinate_picture(100, 70) } });
    const FrameGrab* f = loaded ? &play({ 0, 1 }).at(0) : nullptr;
    set_texture_size_limit(0);
    ASSERT_TRUE(loaded) << error;
    expect_coordinates(*f, 100, 70, 10, 5);
    // Outside the picture the screen stays black.
    EXPECT_TRUE(colour_near(0x000000, f->at(5, 2), 0));
    EXPECT_TRUE(colour_near(0x000000, f->at(112, 77), 0));
}

TEST_F(Effects, ScaledBackgroundShowsNoSeamsBetweenTiles)
{
    // 100 x 70 shown on a 640 x 480 window: tiles of 4, 32 and 64 columns
    // and 2, 4 and 64 rows, each stretched over several window pixels.
    std::string script = show("<background file='plain.png' curve='linear'><start time='0' alpha='1'/>"
                              "<end time='10'/></background>");
    std::string plain = rgb_png(100, 70, std::vector<unsigned>(100 * 70, 0x3C78B4));
    ASSERT_TRUE(load({ { "demo.xml", script }, { "plain.png", plain } })) << error;
    const FrameGrab& f = play({ 0, 1 }).at(0);
    int off = 0;
    for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < f.width; ++x) {
            if (!colour_near(0x3C78B4, f.at(x, y), 1) && ++off <= 3)
                ADD_FAILURE() << x << "," << y << ": " << colour_near(0x3C78B4, f.at(x, y), 1).message();
        }
    }
    EXPECT_EQ(0, off);
}

TEST_F(Effects, BackgroundRefusesAScreenTooSmall)
{
    std::string picture = coordinate_picture(64, 48);
    ASSERT_TRUE(load({ { "demo.xml", show("<background file='p.png' curve='linear' xoffs='6' screenwidth='70'>"
                                          "<start time='0' alpha='1'/><end time='1'/></background>") },
                       { "p.png", picture } }))
        << error;
    EXPECT_FALSE(load({ { "demo.xml", show("<background file='p.png' curve='linear' xoffs='6' screenwidth='69'/>") },
                        { "p.png", picture } }));
    EXPECT_EQ("background: screenwidth= would make the image go outside the screen!", error);
    EXPECT_FALSE(load({ { "demo.xml", show("<background file='p.png' curve='linear' screenheight='47'/>") },
                        { "p.png", picture } }));
    EXPECT_EQ("background: screenheight= would make the image go outside the screen!", error);
}

namespace {

const char* font_path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string text_element(const std::string& blend, float y)
{
    return "<text font='zlib:sans.ttf' text='HHHH' size='48' blend='" + blend + "' curve='linear' layer='1'>"
           "<start time='0' xpos='0.2' ypos='" + std::to_string(y) + "' red='1' green='0' blue='0' alpha='1'/>"
           "<end time='10'/></text>";
}

struct Lit {
    int count = 0;
    int top = 1 << 30;
    int bottom = -1;
    unsigned brightest = 0;
};

// Pixels that differ from the background colour, away from the screen's
// edges (where the background picture fades into its clamped border).
Lit lit_pixels(const FrameGrab& f, unsigned background)
{
    Lit lit;
    for (int y = f.height / 20; y < f.height * 19 / 20; ++y) {
        for (int x = f.width / 20; x < f.width * 19 / 20; ++x) {
            unsigned c = f.at(x, y);
            if (c == background)
                continue;
            ++lit.count;
            lit.top = std::min(lit.top, y);
            lit.bottom = std::max(lit.bottom, y);
            if ((c >> 16) > (lit.brightest >> 16))
                lit.brightest = c;
        }
    }
    return lit;
}

} // namespace

TEST_F(Effects, TextDrawsAtItsPlaceInBlendAndAddModes)
{
    std::string font = read_file(font_path);
    ASSERT_FALSE(font.empty()) << font_path;
    std::string grey = rgb_png(16, 16, std::vector<unsigned>(256, 0x646464));
    std::string script = show(full_screen_image("grey.png", 1) + text_element("blend", 0.1f) + text_element("add", 0.6f));
    ASSERT_TRUE(load({ { "demo.xml", script }, { "grey.png", grey }, { "sans.ttf", font, true } })) << error;
    const FrameGrab& f = play({ 0, 1 }).at(0);

    // The blended line lies in the upper half, the added one in the lower.
    Lit blended = lit_pixels(f, 0x646464);
    ASSERT_GT(blended.count, 100);
    EXPECT_GE(blended.top, int(0.1 * f.height) - 2);
    EXPECT_LE(blended.bottom, int(0.8 * f.height) + 2);
    int blended_red = 0, added_red = 0, outside = 0;
    for (int y = f.height / 20; y < f.height * 19 / 20; ++y) {
        for (int x = f.width / 20; x < f.width * 19 / 20; ++x) {
            unsigned c = f.at(x, y);
            if (c == 0x646464)
                continue;
            // Fully covered pixels: blend gives the text colour, add adds it.
            if (y < f.height / 2 && colour_near(0xFF0000, c, 2))
                ++blended_red;
            if (y >= f.height / 2 && colour_near(0xFF6464, c, 2))
                ++added_red;
            if (y < int(0.1 * f.height) - 2 || (y > int(0.3 * f.height) + 2 && y < int(0.6 * f.height) - 2))
                ++outside;
        }
    }
    EXPECT_EQ(0, outside);
    EXPECT_GT(blended_red, 50);
    EXPECT_GT(added_red, 50);
}

TEST_F(Effects, TextRefusesAnUnknownBlendMode)
{
    std::string font = read_file(font_path);
    EXPECT_FALSE(load({ { "demo.xml", show("<text font='sans.ttf' text='a' blend='Add' curve='linear'/>") },
                        { "sans.ttf", font } }));
    EXPECT_EQ("text: blend= must be `blend' or `add'!", error);
}

// Required attributes of the 3D effects, through the program's own
// factories: each case leaves out one attribute and every one the element has
// read after it, so the message names the first one read.
TEST_F(Effects, MissingAttributesAreNamedInTheOrderTheyAreRead)
{
    const std::string missing = "Error at line 1 of demo script: Parameter `";
    auto stream = [](const std::string& attributes) {
        return "<particlepath curve='line' " + attributes
               + "><start time='0' x='0' y='0' z='-10' alpha='1'/><end time='1'/></particlepath>";
    };
    auto twist = [](const std::string& file, const std::string& attributes) {
        return "<twist curve='linear' file='" + file + "' " + attributes
               + "><start time='0' xrot='0' yrot='0' zrot='0' xpos='0' ypos='0' zpos='-5' scale='1' red='1'"
                 " green='1' blue='1' alpha='1' user1='0' user2='0' user3='0' user4='0'/><end time='1'/></twist>";
    };
    struct Case {
        std::string element;
        const char* attribute;
    } cases[] = {
        { "<light curve='line'/>", "num" },
        { "<poslight curve='line'/>", "num" },
        { "<camera curve='line'/>", "gravity" },
        { stream(""), "size" },
        { stream("size='0.1'"), "speed" },
        { stream("size='0.1' speed='0'"), "radius" },
        { stream("size='0.1' speed='0' radius='0' headstart='0.5' uniform='yes' streamlength='0.5'"), "texture" },
        { stream("size='0.1' speed='0' radius='0' texture='w.png'"), "numparticles" },
        { twist("m.obj", ""), "wave" },
        // wave is read before the model's three checks.
        { twist("flat.obj", ""), "wave" },
        { twist("m.obj", "wave='1' normalspike='yes'"), "normalspiketexture" },
    };
    const std::string model = "g presorted\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nvn 0 0 1\nvn 0 0 1\nf 1 2 3\n";
    // Not presorted, without normals, of quads: it fails all three checks.
    const std::string flat = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n";
    for (const Case& c : cases) {
        EXPECT_FALSE(load({ { "demo.xml", show(c.element) },
                            { "w.png", rgb_png(1, 1, { 0xFFFFFF }) },
                            { "m.obj", model },
                            { "flat.obj", flat } }))
            << c.element;
        EXPECT_EQ(missing + c.attribute + "=' missing", error) << c.element;
    }
}
