#include "ShowFixture.h"

#include "Exception.h"
#include "GLExtensions.h"
#include "GLHeaders.h"
#include "ObjHandler.h"
#include "PictureEncoder.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// ---- Models --------------------------------------------------------------

// The right triangle (-1,-1) (1,-1) (-1,1) facing the viewer.
const std::string triangle_vertices = "v -1 -1 0\nv 1 -1 0\nv -1 1 0\n";

// A square of half-size h facing the viewer, with texture coordinates
// running from (from, from) at its lower left to (from + 1, from + 1) at
// its upper right; lit, with a normal towards the viewer.
std::string square(float h, bool with_texcoords = true, float from = 0, bool lit = false)
{
    std::ostringstream text;
    text << "v " << -h << " " << -h << " 0\nv " << h << " " << -h << " 0\nv " << h << " " << h << " 0\nv " << -h << " "
         << h << " 0\n";
    if (lit)
        text << "vn 0 0 1\n";
    if (!with_texcoords)
        return text.str() + (lit ? "f 1//1 2//1 3//1 4//1\n" : "f 1 2 3 4\n");
    float to = from + 1;
    text << "vt " << from << " " << from << "\nvt " << to << " " << from << "\nvt " << to << " " << to << "\nvt " << from
         << " " << to << "\n";
    text << (lit ? "f 1/1/1 2/2/1 3/3/1 4/4/1\n" : "f 1/1 2/2 3/3 4/4\n");
    return text.str();
}

// A cube of half-size h about (cx, cy, cz), faces counter-clockwise seen
// from outside; presorted, with normals along its diagonals.
std::string cube(float h, float cx = 0, float cy = 0, float cz = 0, bool with_normals = true)
{
    std::ostringstream text;
    text << "g presorted\n";
    const int signs[8][3] = { { -1, -1, -1 }, { 1, -1, -1 }, { 1, 1, -1 }, { -1, 1, -1 },
                              { -1, -1, 1 },  { 1, -1, 1 },  { 1, 1, 1 },  { -1, 1, 1 } };
    for (const auto& s : signs)
        text << "v " << cx + s[0] * h << " " << cy + s[1] * h << " " << cz + s[2] * h << "\n";
    if (with_normals) {
        for (const auto& s : signs)
            text << "vn " << s[0] / std::sqrt(3.0f) << " " << s[1] / std::sqrt(3.0f) << " " << s[2] / std::sqrt(3.0f)
                 << "\n";
    }
    text << "f 5 6 7 8\nf 1 4 3 2\nf 2 3 7 6\nf 1 5 8 4\nf 4 8 7 3\nf 1 2 6 5\n";
    return text.str();
}

// Two squares side by side facing the viewer, the left one's normal
// turned to the left, the right one's to the right.
std::string two_slopes(bool presorted)
{
    const std::string corners = "v -1 -0.5 0\nv 0 -0.5 0\nv 0 0.5 0\nv -1 0.5 0\n"
                                "v 0 -0.5 0\nv 1 -0.5 0\nv 1 0.5 0\nv 0 0.5 0\n";
    if (presorted) {
        std::string text = "g presorted\n" + corners;
        for (int i = 0; i < 8; ++i)
            text += i < 4 ? "vn -0.7071068 0 0.7071068\n" : "vn 0.7071068 0 0.7071068\n";
        return text + "f 1 2 3 4\nf 5 6 7 8\n";
    }
    return corners + "vn -0.7071068 0 0.7071068\nvn 0.7071068 0 0.7071068\nf 1//1 2//1 3//1 4//1\nf 5//2 6//2 7//2 8//2\n";
}

// ---- Pictures ------------------------------------------------------------

// A size x size picture of four plain quarters, given top left, top right,
// bottom left, bottom right.
std::string quarters(int size, unsigned tl, unsigned tr, unsigned bl, unsigned br)
{
    std::vector<unsigned> colours;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            bool right = x >= size / 2, bottom = y >= size / 2;
            colours.push_back(bottom ? (right ? br : bl) : (right ? tr : tl));
        }
    }
    return rgb_png(size, size, colours);
}

// ---- Script --------------------------------------------------------------

typedef std::map<std::string, std::string> Curves;

// An objmodel element from 0 to 10 s: every curve at rest (white, opaque,
// 5 units in front of the viewer) unless the start values say otherwise;
// end values make a curve move.
std::string objmodel(const std::string& attributes, const Curves& start = {}, const Curves& end = {})
{
    Curves values = { { "xrot", "0" }, { "yrot", "0" },  { "zrot", "0" },  { "xpos", "0" },  { "ypos", "0" },
                      { "zpos", "-5" }, { "scale", "1" }, { "red", "1" },   { "green", "1" }, { "blue", "1" },
                      { "alpha", "1" }, { "user1", "0" }, { "user2", "0" }, { "user3", "0" }, { "user4", "0" } };
    for (const auto& v : start)
        values[v.first] = v.second;
    std::string text = "<objmodel curve='linear' " + attributes + "><start time='0'";
    for (const auto& v : values)
        text += " " + v.first + "='" + v.second + "'";
    text += "/><end time='10'";
    for (const auto& v : end)
        text += " " + v.first + "='" + v.second + "'";
    return text + "/></objmodel>";
}

std::string show(const std::string& body)
{
    return "<demo title='meshes'>" + body + "</demo>";
}

// A picture over the whole screen, drawn before the models.
std::string backdrop(const std::string& file)
{
    return "<image file='" + file + "' curve='linear' layer='-1'><start time='0' xcsize='1.3333333' ycsize='1'"
           " xpos='0.6666667' ypos='0.5' xsize='0' ysize='0' alpha='1'/><end time='10'/></image>";
}

// ---- Screen --------------------------------------------------------------

// The fraction of the 4:3 view (y from the top) where the show's
// 53-degree projection puts the eye-space point (x, y, z).
unsigned seen_at(const FrameGrab& f, double x, double y, double z)
{
    double half_height = -z * std::tan(26.5 * 3.14159265358979 / 180);
    double fx = 0.5 + 0.5 * x / (half_height * 4 / 3);
    double fy = 0.5 - 0.5 * y / half_height;
    return f.at_fraction(fx, fy);
}

unsigned mix(unsigned a, float wa, unsigned b, float wb)
{
    unsigned out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        float v = wa * float((a >> shift) & 0xFF) + wb * float((b >> shift) & 0xFF);
        out |= unsigned(std::min(255.0f, v + 0.5f)) << shift;
    }
    return out;
}

// ---- Extension seam -------------------------------------------------------

// Hides extension words from the mesh renderer's probes, and functions from
// its lookup, for as long as it lives; the rest comes from the real GL.
class HiddenExtensions {
public:
    HiddenExtensions(std::vector<std::string> words, std::vector<std::string> functions = {})
    {
        hidden_words = std::move(words);
        hidden_functions = std::move(functions);
        before = set_gl_extension_source(&source);
    }
    ~HiddenExtensions() { set_gl_extension_source(before); }

private:
    static const char* extensions()
    {
        const char* real = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        std::istringstream words(real ? real : "");
        filtered.clear();
        for (std::string word; words >> word;) {
            if (std::find(hidden_words.begin(), hidden_words.end(), word) == hidden_words.end())
                filtered += (filtered.empty() ? "" : " ") + word;
        }
        return filtered.c_str();
    }
    static const char* vendor() { return reinterpret_cast<const char*>(glGetString(GL_VENDOR)); }
    static GLProc lookup(const char* name)
    {
        if (std::find(hidden_functions.begin(), hidden_functions.end(), name) != hidden_functions.end())
            return nullptr;
        return platform_gl_proc_address(name);
    }

    static std::vector<std::string> hidden_words;
    static std::vector<std::string> hidden_functions;
    static std::string filtered;
    static const GLExtensionSource source;
    const GLExtensionSource* before;
};

std::vector<std::string> HiddenExtensions::hidden_words;
std::vector<std::string> HiddenExtensions::hidden_functions;
std::string HiddenExtensions::filtered;
const GLExtensionSource HiddenExtensions::source = { extensions, vendor, lookup };

} // namespace

class Meshes : public ShowTest {
protected:
    // The first mesh effect of the loaded show.
    Object* first_object()
    {
        for (int i = 0; i < demo->event_count; ++i) {
            if (Object* object = dynamic_cast<Object*>(demo->events[i]))
                return object;
        }
        return nullptr;
    }

    // One frame of a show of the given models, at time 1.
    FrameGrab one_frame(const std::vector<PackEntry>& entries)
    {
        if (!load(entries)) {
            ADD_FAILURE() << error;
            return FrameGrab();
        }
        return play({ 0, 1 }).at(0);
    }

    void light_from(float x, float y, float z)
    {
        GLfloat direction[4] = { x, y, z, 0 };
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_LIGHT0);
        glLightfv(GL_LIGHT0, GL_POSITION, direction);
    }
};

TEST_F(Meshes, ModelsDrawTheirSilhouetteInEveryLayout)
{
    struct Case {
        const char* name;
        std::string file;
        std::string model;
        bool packed;
        std::vector<std::string> hidden;
    } cases[] = {
        { "plain", "m.obj", triangle_vertices + "f 1 2 3\n", false, {} },
        { "compressed entry", "zlib:m.obj", triangle_vertices + "f 1 2 3\n", true, {} },
        { "presorted, range drawing", "m.obj", "g presorted\n" + triangle_vertices + "f 1 2 3\n", false, {} },
        { "presorted, plain indexed drawing", "m.obj", "g presorted\n" + triangle_vertices + "f 1 2 3\n", false,
          { "GL_EXT_draw_range_elements" } },
        { "no locked arrays", "m.obj", triangle_vertices + "f 1 2 3\n", false, { "GL_EXT_compiled_vertex_array" } },
        { "texture coordinates without a picture", "m.obj", triangle_vertices + "vt 0 0\nf 1/1 2/1 3/1\n", false,
          {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string entry = c.packed ? c.file.substr(5) : c.file;
        std::string script = show(objmodel("file='" + c.file + "'", { { "green", "0" }, { "blue", "0" } }));
        HiddenExtensions hidden(c.hidden);
        FrameGrab f = one_frame({ { "demo.xml", script }, { entry, c.model, c.packed } });
        if (f.width == 0)
            continue;
        // Inside, near each corner and edge, the model's red; outside, black.
        // Unlit models without normals take the curves' colour as it is.
        for (auto inside : { std::make_pair(-0.5, -0.5), std::make_pair(-0.9, -0.9), std::make_pair(0.85, -0.9),
                             std::make_pair(-0.9, 0.85), std::make_pair(-0.1, -0.1) })
            EXPECT_TRUE(colour_near(0xFF0000, seen_at(f, inside.first, inside.second, -5), 0))
                << inside.first << "," << inside.second;
        for (auto outside : { std::make_pair(0.5, 0.5), std::make_pair(-1.1, 0.0), std::make_pair(0.0, -1.1),
                              std::make_pair(0.1, 0.1), std::make_pair(1.1, -0.9) })
            EXPECT_TRUE(colour_near(0x000000, seen_at(f, outside.first, outside.second, -5), 0))
                << outside.first << "," << outside.second;
    }
}

TEST_F(Meshes, ShadingFollowsTheLight)
{
    struct Case {
        bool presorted;
        float light_x;
        const char* scale = "1";
        std::vector<std::string> hidden = {};
    } cases[] = {
        { false, 1 }, { false, -1 }, { true, 1 }, { true, -1 },
        // Twice the size: the model-view halves the normals' length unless
        // GL rescales them, or without the extension normalises them.
        { false, 1, "2" }, { true, -1, "2", { "GL_EXT_rescale_normal" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.presorted ? "presorted" : "per corner") + (c.light_x > 0 ? ", light right" : ", light left")
                     + ", scale " + c.scale + (c.hidden.empty() ? "" : ", no GL_EXT_rescale_normal"));
        {
            HiddenExtensions hidden(c.hidden);
            ASSERT_TRUE(load({ { "demo.xml", show(objmodel("file='m.obj'", { { "scale", c.scale } })) },
                               { "m.obj", two_slopes(c.presorted) } }))
                << error;
        }
        ASSERT_EQ(c.hidden.empty(), first_object()->rescale_normal);
        light_from(c.light_x, 0, 0);
        const FrameGrab& f = play({ 0, 1 }).at(0);
        unsigned left = seen_at(f, -0.5, 0, -5), right = seen_at(f, 0.5, 0, -5);
        unsigned lit = c.light_x > 0 ? right : left, shaded = c.light_x > 0 ? left : right;
        // Diffuse light at 45 degrees plus the scene's ambient 0.2; the
        // turned-away side gets the ambient light only.
        EXPECT_TRUE(colour_near(0xE7E7E7, lit, 6));
        EXPECT_TRUE(colour_near(0x333333, shaded, 6));
    }
}

TEST_F(Meshes, TexturesFollowTheModelsCoordinates)
{
    std::string four = rgb_png(2, 2, { 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00 });
    struct Case {
        const char* name;
        std::string attribute;
        bool texcoords;
        // Colours at the lower left, lower right, upper left, upper right.
        unsigned ll, lr, ul, ur;
        // Where the coordinates begin, and an element drawn before.
        float from = 0;
        std::string before = "";
    } cases[] = {
        // t = 0 is the picture's first row, at the bottom of the square.
        { "texture", "texture='four.png'", true, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00 },
        { "texture0", "texture0='four.png'", true, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00 },
        { "texture without coordinates", "texture='four.png'", false, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF },
        { "envmap without coordinates", "envmap='four.png'", false, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF },
        // The picture repeats from 1 on, also after a model behind this one
        // clamped it on unit 1 (clamped, every point reads the upper right
        // texel faded into the black border).
        { "coordinates beyond 1, after the picture was on unit 1", "texture='four.png'", true, 0xFF0000, 0x00FF00,
          0x0000FF, 0xFFFF00, 1, objmodel("file='two.obj' layer='-1' texture0='four.png' texture1='four.png'",
                                          { { "zpos", "-8" } }) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string script = show(c.before + objmodel("file='m.obj' " + c.attribute));
        FrameGrab f = one_frame({ { "demo.xml", script }, { "m.obj", square(1, c.texcoords, c.from) },
                                  { "two.obj", square(1) }, { "four.png", four } });
        if (f.width == 0)
            continue;
        // Only the one-pass draw clamps unit 1, and so has it to undo.
        if (!c.before.empty()) {
            Object* two_pictures = first_object();
            ASSERT_TRUE(two_pictures && two_pictures->texture1);
            ASSERT_TRUE(two_pictures->multitexture) << "the model behind was drawn in two passes";
        }
        EXPECT_TRUE(colour_near(c.ll, seen_at(f, -0.5, -0.5, -5), 8));
        EXPECT_TRUE(colour_near(c.lr, seen_at(f, 0.5, -0.5, -5), 8));
        EXPECT_TRUE(colour_near(c.ul, seen_at(f, -0.5, 0.5, -5), 8));
        EXPECT_TRUE(colour_near(c.ur, seen_at(f, 0.5, 0.5, -5), 8));
    }
}

TEST_F(Meshes, SphereMapsFollowTheViewerAndObjectLinearMapsTheModel)
{
    const unsigned tl = 0xC03020, tr = 0x20C030, bl = 0x3020C0, br = 0xC0C020;
    std::string picture = quarters(64, tl, tr, bl, br);
    const double z = -3, d = 0.4;
    const std::pair<double, double> points[] = { { -d, -d }, { d, -d }, { -d, d }, { d, d } };
    struct Case {
        const char* attribute;
        // The colours at the points above before the model turns.
        unsigned expected[4];
        bool follows_model;
    } cases[] = {
        // s = x and t = y of the model: its upper right half shows the
        // picture's first rows and left columns (x and y wrap at 0).
        { "linmap", { br, bl, tr, tl }, true },
        // Seen straight on, the reflection at the upper right looks up into
        // the map's lower right.
        { "envmap", { tl, tr, bl, br }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attribute);
        // Half a turn about the line of sight between 0 and 10 s.
        std::string script = show(objmodel(std::string("file='m.obj' ") + c.attribute + "='p.png'",
                                           { { "zpos", "-3" } }, { { "zrot", "180" } }));
        ASSERT_TRUE(load({ { "demo.xml", script }, { "m.obj", square(0.5f) }, { "p.png", picture } })) << error;
        std::vector<FrameGrab> frames = play({ 0, 0, 10 });
        ASSERT_EQ(2u, frames.size());
        for (int i = 0; i < 4; ++i) {
            double x = points[i].first, y = points[i].second;
            unsigned before = seen_at(frames[0], x, y, z);
            EXPECT_TRUE(colour_near(c.expected[i], before, 6)) << "at " << x << "," << y;
            unsigned after = seen_at(frames[1], x, y, z);
            unsigned turned = seen_at(frames[1], -x, -y, z);
            if (c.follows_model)
                EXPECT_TRUE(colour_near(before, turned, 6)) << "half a turn later at " << -x << "," << -y;
            else
                EXPECT_TRUE(colour_near(before, after, 6)) << "half a turn later at " << x << "," << y;
        }
    }
}

TEST_F(Meshes, TwoPicturesLookTheSameInOnePassAndInTwo)
{
    const unsigned a[4] = { 0x602010, 0x106020, 0x201060, 0x505050 };
    const unsigned b[4] = { 0x208040, 0x802040, 0x402080, 0x808000 };
    std::string first = quarters(64, a[0], a[1], a[2], a[3]);
    std::string second = quarters(64, b[0], b[1], b[2], b[3]);
    // Where unit 1 reads at the point (x, y) of the square (-1..1 at z = -4):
    // the model's coordinates, s = (x + 1) / 2; a sphere map, near the map's
    // centre on the point's side (about 0.5 + 0.06 x seen head-on); s = x.
    struct Case {
        const char* unit1;
        const char* mode;
        float weight_a, weight_b;
        double (*coordinate)(double);
    } cases[] = {
        { "texture1", "interpolate", 0.25f, 0.75f, [](double x) { return (x + 1) / 2; } },
        { "texture1", "add", 1, 1, [](double x) { return (x + 1) / 2; } },
        { "envmap1", "interpolate", 0.25f, 0.75f, [](double x) { return 0.5 + 0.06 * x; } },
        { "linmap1", "interpolate", 0.25f, 0.75f, [](double x) { return x; } },
    };
    auto quarter = [](double s, double t) { return (t > 0.5 ? 2 : 0) + (s > 0.5 ? 1 : 0); };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.unit1) + ", " + c.mode);
        // Lit head-on, white reaches 1 and the curves' colour would not.
        std::string script = show(objmodel(std::string("file='m.obj' texture0='a.png' ") + c.unit1
                                               + "='b.png' texstr0='0.25' mode='" + c.mode + "'",
                                           { { "zpos", "-4" }, { "red", "0.4" }, { "green", "0.6" }, { "blue", "0.8" } }));
        std::vector<PackEntry> entries = { { "demo.xml", script }, { "m.obj", square(1, true, 0, true) },
                                           { "a.png", first }, { "b.png", second } };
        std::vector<FrameGrab> one_pass, two_passes;
        {
            ASSERT_TRUE(load(entries)) << error;
            ASSERT_TRUE(first_object()->multitexture);
            light_from(0, 0, 1);
            one_pass = play({ 0, 1, 2 });
        }
        {
            HiddenExtensions hidden({ "GL_ARB_texture_env_combine" });
            ASSERT_TRUE(load(entries)) << error;
            ASSERT_FALSE(first_object()->multitexture);
            light_from(0, 0, 1);
            two_passes = play({ 0, 1, 2 });
        }
        ASSERT_EQ(2u, one_pass.size());
        ASSERT_EQ(2u, two_passes.size());
        // Quarter centres and points near the picture's inner borders, in
        // both frames; only where unit 1 reads inside the picture: one pass
        // clamps unit 1, two passes repeat it.
        for (size_t frame = 0; frame < 2; ++frame) {
            for (double y : { -0.7, -0.3, 0.3, 0.7 }) {
                for (double x : { -0.7, -0.3, 0.3, 0.7 }) {
                    double s = c.coordinate(x), t = c.coordinate(y);
                    if (s <= 0 || s >= 1 || t <= 0 || t >= 1)
                        continue;
                    unsigned expected
                        = mix(a[quarter((x + 1) / 2, (y + 1) / 2)], c.weight_a, b[quarter(s, t)], c.weight_b);
                    unsigned p1 = seen_at(one_pass[frame], x, y, -4), p2 = seen_at(two_passes[frame], x, y, -4);
                    EXPECT_TRUE(colour_near(expected, p1, 3)) << "one pass, frame " << frame + 1 << " at " << x << "," << y;
                    EXPECT_TRUE(colour_near(p1, p2, 2)) << "two passes, frame " << frame + 1 << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST_F(Meshes, BlendingMixesOrAddsToWhatIsBehind)
{
    std::string grey = rgb_png(4, 4, std::vector<unsigned>(16, 0x404040));
    struct Case {
        const char* blend;
        const char* alpha;
        unsigned expected;
    } cases[] = {
        { "", "1", 0x408040 },          { "blend='blend'", "1", 0x408040 }, { "blend='blend'", "0.5", 0x406040 },
        { "blend='add'", "1", 0x80C080 }, { "blend='add'", "0.5", 0x608060 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.blend) + " alpha " + c.alpha);
        std::string script = show(backdrop("grey.png")
                                  + objmodel(std::string("file='m.obj' ") + c.blend,
                                             { { "red", "0.25" }, { "green", "0.5" }, { "blue", "0.25" }, { "alpha", c.alpha } }));
        FrameGrab f = one_frame({ { "demo.xml", script }, { "m.obj", square(1, false) }, { "grey.png", grey } });
        if (f.width == 0)
            continue;
        EXPECT_TRUE(colour_near(c.expected, seen_at(f, 0, 0, -5), 2));
        EXPECT_TRUE(colour_near(0x404040, seen_at(f, 1.5, 0, -5), 2));
    }
}

// Two pictures are drawn opaque whatever the alpha curve says; one picture
// takes its alpha from the curve and blends as the attribute says.
TEST_F(Meshes, OnlyTwoPicturesIgnoreTheAlphaCurve)
{
    const unsigned a = 0x402010, b = 0x204080, back = 0x404040;
    std::string grey = rgb_png(4, 4, std::vector<unsigned>(16, back));
    std::string first = rgb_png(4, 4, std::vector<unsigned>(16, a));
    std::string second = rgb_png(4, 4, std::vector<unsigned>(16, b));
    struct Case {
        const char* name;
        const char* attributes;
        std::vector<std::string> hidden;
        unsigned expected;
    } cases[] = {
        { "two pictures in one pass", "texture0='a.png' texture1='b.png' texstr0='0.25'", {}, mix(a, 0.25f, b, 0.75f) },
        { "two pictures in one pass, adding", "texture0='a.png' texture1='b.png' texstr0='0.25' blend='add'", {},
          mix(a, 0.25f, b, 0.75f) },
        { "two pictures in two passes", "texture0='a.png' texture1='b.png' texstr0='0.25'",
          { "GL_ARB_texture_env_combine" }, mix(a, 0.25f, b, 0.75f) },
        { "one picture", "texture0='a.png'", {}, mix(a, 0.5f, back, 0.5f) },
        { "one picture, adding", "texture0='a.png' blend='add'", {}, mix(a, 0.5f, back, 1) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string script = show(backdrop("grey.png")
                                  + objmodel(std::string("file='m.obj' ") + c.attributes, { { "alpha", "0.5" } }));
        HiddenExtensions hidden(c.hidden);
        FrameGrab f = one_frame(
            { { "demo.xml", script }, { "m.obj", square(1) }, { "grey.png", grey }, { "a.png", first }, { "b.png", second } });
        if (f.width == 0)
            continue;
        EXPECT_TRUE(colour_near(c.expected, seen_at(f, 0, 0, -5), 3));
        EXPECT_TRUE(colour_near(back, seen_at(f, 1.5, 0, -5), 2));
    }
}

TEST_F(Meshes, HalosDrawABlackRimWhereTheStencilIsFree)
{
    std::string grey = rgb_png(4, 4, std::vector<unsigned>(16, 0x808080));
    const unsigned face = 0xC6C6C6;  // white lit head-on at 55 degrees to its normals
    // A cube of half-size 0.5 at z = -4: its front face reaches x = 0.5 at
    // z = -3.5; inflated by 0.3 along its diagonals it reaches 0.673 at -3.327.
    struct Case {
        const char* attributes;
        unsigned centre, rim;
    } cases[] = {
        { "", face, 0x808080 },
        { "halo='no' halolength='0.3' stencilmask='1'", face, 0x808080 },
        { "halo='yes' halolength='0.3' stencilmask='1'", face, 0x000000 },
        { "halo='yes' halolength='0.3' stencilmask='6'", face, 0x000000 },
        // Nothing is stamped and the halo's test always passes.
        { "halo='yes' halolength='0.3' stencilmask='0'", 0x000000, 0x000000 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        std::string script = show(backdrop("grey.png")
                                  + objmodel(std::string("file='m.obj' ") + c.attributes, { { "zpos", "-4" } }));
        ASSERT_TRUE(load({ { "demo.xml", script }, { "m.obj", cube(0.5f) }, { "grey.png", grey } })) << error;
        light_from(0, 0, 1);
        const FrameGrab& f = play({ 0, 1 }).at(0);
        EXPECT_TRUE(colour_near(c.centre, seen_at(f, 0, 0, -3.5), 6));
        EXPECT_TRUE(colour_near(c.centre, seen_at(f, 0.45, 0.45, -3.5), 6));
        for (auto rim : { std::make_pair(0.58, 0.0), std::make_pair(0.0, -0.58), std::make_pair(0.6, 0.6) })
            EXPECT_TRUE(colour_near(c.rim, seen_at(f, rim.first, rim.second, -3.327), 6)) << rim.first << "," << rim.second;
        EXPECT_TRUE(colour_near(0x808080, seen_at(f, 1.0, 0, -3.327), 2));
    }
}

TEST_F(Meshes, ObjectsThatShareStencilBitsShareOneOutline)
{
    std::string grey = rgb_png(4, 4, std::vector<unsigned>(16, 0x808080));
    // The left cube lies further back; the right cube's halo reaches over
    // the left cube's face.
    struct Case {
        const char* left_mask;
        const char* right_mask;
        unsigned overlap;
    } cases[] = { { "1", "1", 0xC6C6C6 }, { "3", "2", 0xC6C6C6 }, { "1", "2", 0x000000 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.left_mask) + " and " + c.right_mask);
        std::string halo = "halo='yes' halolength='0.3' stencilmask='";
        std::string script = show(backdrop("grey.png")
                                  + objmodel("file='left.obj' layer='1' " + halo + c.left_mask + "'", { { "zpos", "-4.5" } })
                                  + objmodel("file='right.obj' layer='2' " + halo + c.right_mask + "'", { { "zpos", "-4" } }));
        ASSERT_TRUE(load({ { "demo.xml", script },
                           { "left.obj", cube(0.5f, -0.45f) },
                           { "right.obj", cube(0.5f, 0.55f) },
                           { "grey.png", grey } }))
            << error;
        light_from(0, 0, 1);
        const FrameGrab& f = play({ 0, 1 }).at(0);
        // On the left cube's face, inside the right cube's rim.
        EXPECT_TRUE(colour_near(c.overlap, seen_at(f, -0.08, 0, -4), 6));
        // Well inside each face, and the right cube's outer rim.
        EXPECT_TRUE(colour_near(0xC6C6C6, seen_at(f, -0.5, 0, -4), 6));
        EXPECT_TRUE(colour_near(0xC6C6C6, seen_at(f, 0.55, 0, -3.5), 6));
        EXPECT_TRUE(colour_near(0x000000, seen_at(f, 1.12, 0, -3.327), 6));
    }
}

// A mesh without a halo leaves the stencil write mask at its own bits; the
// next frame's clear must still reach every bit, or a halo loses its rim
// where its model stood before.
TEST_F(Meshes, EveryFrameClearsEveryStencilBit)
{
    std::string grey = rgb_png(4, 4, std::vector<unsigned>(16, 0x808080));
    // The haloed cube stands at x = -0.5 in the first frame and at 0 in the
    // second; a small square with other bits and no halo comes after it.
    std::string script = show(backdrop("grey.png")
                              + objmodel("file='cube.obj' layer='1' halo='yes' halolength='0.3' stencilmask='2'",
                                         { { "xpos", "-0.5" }, { "zpos", "-4" } }, { { "xpos", "0.5" } })
                              + objmodel("file='mark.obj' layer='2' stencilmask='1'",
                                         { { "xpos", "-2.5" }, { "ypos", "-1.5" } }));
    ASSERT_TRUE(load({ { "demo.xml", script },
                       { "cube.obj", cube(0.5f) },
                       { "mark.obj", square(0.2f, false) },
                       { "grey.png", grey } }))
        << error;
    light_from(0, 0, 1);
    std::vector<FrameGrab> frames = play({ 0, 0, 5 });
    ASSERT_EQ(2u, frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i + 1));
        double x = i == 0 ? -0.5 : 0;
        EXPECT_TRUE(colour_near(0xC6C6C6, seen_at(frames[i], x, 0, -3.5), 6));
        // The second frame's left rim lies on the first frame's cube.
        for (double rim : { -0.58, 0.58 })
            EXPECT_TRUE(colour_near(0x000000, seen_at(frames[i], x + rim, 0, -3.327), 6)) << "rim at " << x + rim;
    }
}

TEST_F(Meshes, InvrotTurnsAboutZFirstOrLast)
{
    // A small cube on the X axis, turned 90 degrees about X and about Z:
    // X then Z brings it towards the viewer, Z then X above the centre.
    std::string marker = cube(0.25f, 1, 0, 0, false);
    struct Case {
        const char* attribute;
        bool towards_viewer;
    } cases[] = { { "", true }, { "invrot='no'", true }, { "invrot='yes'", false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attribute);
        std::string script = show(objmodel(std::string("file='m.obj' ") + c.attribute,
                                           { { "xrot", "90" }, { "zrot", "90" }, { "green", "0" }, { "blue", "0" } }));
        FrameGrab f = one_frame({ { "demo.xml", script }, { "m.obj", marker } });
        if (f.width == 0)
            continue;
        unsigned centre = seen_at(f, 0, 0, -4);
        unsigned above = seen_at(f, 0, 1, -5);
        EXPECT_TRUE(colour_near(c.towards_viewer ? 0xFF0000 : 0x000000, centre, 0));
        EXPECT_TRUE(colour_near(c.towards_viewer ? 0x000000 : 0xFF0000, above, 0));
    }
}

TEST_F(Meshes, AttributeErrorsInTheOrderTheyAreChecked)
{
    std::string picture = rgb_png(2, 2, { 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF });
    const std::string model = square(1);
    struct Case {
        std::string attributes;
        std::string message;
        std::vector<std::string> hidden_functions = {};
    } cases[] = {
        { "file='m.obj' blend='Add'", "objmodel: blend= must be `blend' or `add'!" },
        { "file='m.obj' blend='Add' texture='p.png' envmap0='p.png'", "objmodel: blend= must be `blend' or `add'!" },
        { "file='m.obj' texture='p.png' envmap0='p.png' texture1='p.png' linmap1='p.png'",
          "Must have only one of texture/texture0, envmap/envmap0 and linmap/linmap0!" },
        { "file='m.obj' texture0='p.png' linmap0='p.png'",
          "Must have only one of texture/texture0, envmap/envmap0 and linmap/linmap0!" },
        { "file='m.obj' texture='p.png' envmap1='p.png' linmap1='p.png'",
          "Must have only one of texture1, envmap1 and linmap1!" },
        { "file='m.obj' texture1='p.png' mode='Add'",
          "objmodel: texture1/envmap1/linmap1 specified, but not texture0/envmap0/linmap0!" },
        { "file='m.obj' texture1='missing.png'", "missing.png not found" },
        { "file='m.obj' mode='modulate'", "objmodel: mode= must be `interpolate' or `add'!" },
        { "mode='modulate'", "objmodel: mode= must be `interpolate' or `add'!" },
        { "", "Error at line 1 of demo script: Parameter `file=' missing" },
        { "file='none.obj'", "none.obj not found" },
        { "file='bad.obj'", "Error in .obj data" },
        { "file='m.obj' halo='yes' stencilmask='1'", "Error at line 1 of demo script: Parameter `halolength=' missing" },
        { "file='m.obj' halo='yes' halolength='0.1'",
          "Error at line 1 of demo script: Parameter `stencilmask=' missing" },
        { "file='m.obj' halo='maybe'", "Error at line 1 of demo script: Parameter `halo: Illegal boolean value!=' missing" },
        { "file='m.obj' invrot='Yes'", "Error at line 1 of demo script: Parameter `invrot: Illegal boolean value!=' missing" },
        { "file='m.obj'", "glLockArraysEXT: Not found in OpenGL libraries!", { "glLockArraysEXT", "glLockArrays" } },
        { "file='m.obj'", "glActiveTextureARB: Not found in OpenGL libraries!",
          { "glActiveTextureARB", "glActiveTexture" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        HiddenExtensions hidden({}, c.hidden_functions);
        std::string script = show(objmodel(c.attributes));
        EXPECT_FALSE(load({ { "demo.xml", script }, { "m.obj", model }, { "bad.obj", "v 1 2\n" }, { "p.png", picture } }));
        EXPECT_EQ(c.message, error);
    }
}

TEST_F(Meshes, HalosNeedPresortedModelsWithNormals)
{
    struct Case {
        std::string model;
        std::string message;
    } cases[] = {
        { square(1), "Halo needs presorted objects!" },
        { cube(0.5f, 0, 0, 0, false), "Halo needs objects with normals!" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::string script = show(objmodel("file='m.obj' halo='yes' halolength='0.2' stencilmask='1'"));
        ASSERT_TRUE(load({ { "demo.xml", script }, { "m.obj", c.model } })) << error;
        std::string thrown = "nothing thrown";
        try {
            play({ 0, 1 });
        } catch (Exception* e) {
            thrown = e->get_message();
        }
        EXPECT_EQ(c.message, thrown);
    }
}

namespace {

bool client_array_enabled(GLenum unit, GLenum array)
{
    glClientActiveTexture(unit);
    bool enabled = glIsEnabled(array);
    glClientActiveTexture(GL_TEXTURE0);
    return enabled;
}

} // namespace

// A later draw that fetches every enabled array (glArrayElement) must not
// reach into a model's memory, even after the model is gone. Run under
// valgrind to see reads inside the GL library.
TEST_F(Meshes, DrawsLeaveNoClientArrayBehind)
{
    std::string picture = quarters(4, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF);
    std::string grey = rgb_png(4, 4, std::vector<unsigned>(16, 0x808080));
    struct Case {
        const char* name;
        std::string attributes;
        std::string model;
        std::vector<std::string> hidden;
    } cases[] = {
        { "two pictures in one pass", "texture0='p.png' texture1='p.png'", square(1), {} },
        { "two pictures in two passes", "texture0='p.png' texture1='p.png'", square(1),
          { "GL_ARB_texture_env_combine" } },
        { "one picture, lit", "texture='p.png'", "vn 0 0 1\n" + triangle_vertices + "vt 0 0\nf 1/1/1 2/1/1 3/1/1\n",
          {} },
        { "halo", "halo='yes' halolength='0.2' stencilmask='1'", cube(0.5f), {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The model ends at 1 s and is deleted by the frame at 2 s; the
        // backdrop after it keeps the show running.
        std::string script = "<demo title='arrays'>" + backdrop("grey.png") + "<objmodel curve='linear' file='m.obj' "
                             + c.attributes + "><start time='0' xrot='0' yrot='0' zrot='0' xpos='0' ypos='0' zpos='-5'"
                             " scale='1' red='1' green='1' blue='1' alpha='1' user1='0' user2='0' user3='0' user4='0'/>"
                             "<end time='1'/></objmodel>" + backdrop("grey.png") + "</demo>";
        {
            HiddenExtensions hidden(c.hidden);
            ASSERT_TRUE(load({ { "demo.xml", script }, { "m.obj", c.model }, { "p.png", picture }, { "grey.png", grey } }))
                << error;
        }
        std::vector<FrameGrab> frames = play({ 0, 0.5f, 2 });
        ASSERT_EQ(2u, frames.size());
        ASSERT_NE(seen_at(frames[0], -0.3, -0.3, -5), seen_at(frames[1], -0.3, -0.3, -5)) << "the model was not drawn";
        for (GLenum unit : { GL_TEXTURE0, GL_TEXTURE1 }) {
            EXPECT_FALSE(client_array_enabled(unit, GL_TEXTURE_COORD_ARRAY)) << "unit " << unit - GL_TEXTURE0;
            EXPECT_FALSE(client_array_enabled(unit, GL_VERTEX_ARRAY));
            EXPECT_FALSE(client_array_enabled(unit, GL_NORMAL_ARRAY));
        }
        GLint client_unit = 0;
        glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE, &client_unit);
        EXPECT_EQ(GL_TEXTURE0, client_unit);

        // Three points from an array of our own, fetched element by element.
        const GLfloat points[] = { 0, 0, -5, 0.1f, 0, -5, 0, 0.1f, -5 };
        glVertexPointer(3, GL_FLOAT, 0, points);
        glEnableClientState(GL_VERTEX_ARRAY);
        glBegin(GL_POINTS);
        for (int i = 0; i < 3; ++i)
            glArrayElement(i);
        glEnd();
        glFinish();
        glDisableClientState(GL_VERTEX_ARRAY);
        EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
    }
}

namespace {

// Draws one object alone on grey into the back buffer and reads the colour
// at the eye-space point (x, y, z).
unsigned drawn_alone(Object* object, double x, double y, double z)
{
    glClearColor(0.5f, 0.5f, 0.5f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    object->frame(0.1f);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    FrameGrab f;
    f.width = viewport[2];
    f.height = viewport[3];
    f.rgb.resize(size_t(f.width) * f.height * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(viewport[0], viewport[1], f.width, f.height, GL_RGB, GL_UNSIGNED_BYTE, f.rgb.data());
    return seen_at(f, x, y, z);
}

} // namespace

TEST_F(Meshes, MovedVerticesShowAfterTheCacheIsDiscarded)
{
    struct Case {
        const char* name;
        std::string attributes;
        std::string model;
        // Where the model's colour, or its halo's black, shows before and
        // after the move.
        double before_x, after_x, z;
        unsigned colour;
    } cases[] = {
        // Per-corner positions are cached; a presorted mesh draws from its
        // vertices, but its halo is cached.
        { "per-corner positions", "", square(0.5f, false), 0, 2, -5, 0xFFFFFF },
        { "halo", "halo='yes' halolength='0.3' stencilmask='1'", cube(0.5f), 0.58, 2.58, -4.327, 0x000000 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(load({ { "demo.xml", show(objmodel("file='m.obj' " + c.attributes)) }, { "m.obj", c.model } }))
            << error;
        play({ 0, 1 });
        Object* object = first_object();
        ASSERT_TRUE(object);
        EXPECT_TRUE(colour_near(c.colour, drawn_alone(object, c.before_x, 0, c.z), 2));
        for (uint32_t i = 0; i < object->vertices.count; ++i)
            object->vertices[i].x += 2;
        EXPECT_TRUE(colour_near(c.colour, drawn_alone(object, c.before_x, 0, c.z), 2)) << "drawn again";
        EXPECT_FALSE(colour_near(c.colour, drawn_alone(object, c.after_x, 0, c.z), 40)) << "drawn again";
        object->discard_cache();
        EXPECT_TRUE(colour_near(c.colour, drawn_alone(object, c.after_x, 0, c.z), 2)) << "after discarding";
        EXPECT_FALSE(colour_near(c.colour, drawn_alone(object, c.before_x, 0, c.z), 40)) << "after discarding";
    }
}
