#include "ShowFixture.h"

#include "ModelWriter.h"
#include "PictureEncoder.h"
#include "Texture.h"
#include "TwistHandler.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

const float pi = 3.14159265f;

struct Face {
    int a, b, c;  // 0-based
};

std::string presorted_model(const std::vector<Vec3>& positions, const std::vector<Vec3>& normals,
                            const std::vector<Face>& faces)
{
    ModelData model{ positions, normals, {}, {} };
    for (const Face& f : faces)
        model.corners.insert(model.corners.end(), { f.a, f.b, f.c });
    return presorted_obj(model);
}

// The twist's fifteen curves, held at these values from time 0 to end.
struct Pose {
    float zpos = -5;
    float zrot = 0;
    float scale = 1;
    float red = 1, green = 1, blue = 1;
    float user1 = 0, user2 = 0, user3 = 0, user4 = 0;
};

std::string curve_values(const Pose& p)
{
    std::ostringstream text;
    text.precision(9);
    text << "xrot='0' yrot='0' zrot='" << p.zrot << "' xpos='0' ypos='0' zpos='" << p.zpos << "' scale='" << p.scale
         << "' red='" << p.red << "' green='" << p.green << "' blue='" << p.blue << "' alpha='1' user1='" << p.user1
         << "' user2='" << p.user2 << "' user3='" << p.user3 << "' user4='" << p.user4 << "'";
    return text.str();
}

std::string twist_element(const std::string& attributes, const Pose& from, const Pose& to, float end = 10)
{
    return "<twist file='m.obj' curve='linear' " + attributes + "><start time='0' " + curve_values(from)
           + "/><end time='" + std::to_string(end) + "' " + curve_values(to) + "/></twist>";
}

std::string show(const std::string& body)
{
    return "<demo title='twist'>" + body + "</demo>";
}

std::string plain_png(unsigned colour)
{
    std::vector<unsigned> samples;
    for (int i = 0; i < 64; ++i) {
        samples.push_back((colour >> 16) & 0xFF);
        samples.push_back((colour >> 8) & 0xFF);
        samples.push_back(colour & 0xFF);
    }
    PNGOptions options;
    return encode_png(8, 8, options, samples);
}

::testing::AssertionResult vec_near(const Vec3& expected, const Vec3& actual, float tolerance = 1e-5f)
{
    if (std::fabs(expected.x - actual.x) <= tolerance && std::fabs(expected.y - actual.y) <= tolerance
        && std::fabs(expected.z - actual.z) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected (" << expected.x << ", " << expected.y << ", " << expected.z
                                         << "), got (" << actual.x << ", " << actual.y << ", " << actual.z << ")";
}

Vec3 unit(float x, float y, float z)
{
    float length = std::sqrt(x * x + y * y + z * z);
    return Vec3{ x / length, y / length, z / length };
}

const Vec3 up{ 0, 0, 1 };

} // namespace

class Twist : public ShowTest {
protected:
    TwistHandler* twist()
    {
        for (int i = 0; i < demo->event_count; ++i) {
            if (auto* t = dynamic_cast<TwistHandler*>(demo->events[i]))
                return t;
        }
        return nullptr;
    }

    // Loads a show of one twist of the model and draws one frame.
    TwistHandler* twisted(const std::string& model, const std::string& attributes, const Pose& pose)
    {
        if (!load({ { "demo.xml", show(twist_element(attributes, pose, pose)) }, { "m.obj", model } })) {
            ADD_FAILURE() << error;
            return nullptr;
        }
        play({ 0, 1 });
        return twist();
    }
};

TEST_F(Twist, AnglesAreWaveTimesTheAnglesAboutTheAxes)
{
    struct Case {
        float wave;
        Vec3 vertex;
        Vec3 angles;
    } cases[] = {
        { 1, { 1, 0, 0 }, { 0, pi / 2, 0 } },
        { 1, { 0, 1, 0 }, { 0, 0, pi / 2 } },
        { 1, { 0, 0, 1 }, { pi / 2, 0, 0 } },
        { 2, { -1, 0, 0 }, { 0, -pi, 2 * pi } },
        { 3, { 1, 1, 1 }, { 3 * pi / 4, 3 * pi / 4, 3 * pi / 4 } },
        { 0, { 1, 2, 3 }, { 0, 0, 0 } },
    };
    for (const Case& c : cases) {
        std::string model = presorted_model({ c.vertex, { 5, 0, 0 }, { 0, 5, 0 } }, { up, up, up }, { { 0, 1, 2 } });
        TwistHandler* t = twisted(model, "wave='" + std::to_string(c.wave) + "'", Pose());
        ASSERT_TRUE(t);
        ASSERT_EQ(3u, t->angles.count);
        EXPECT_TRUE(vec_near(c.angles, t->angles[0])) << "wave " << c.wave << " vertex " << c.vertex.x << " "
                                                      << c.vertex.y << " " << c.vertex.z;
    }
}

TEST_F(Twist, VerticesMoveByTheScalingOfTheOtherAxesAndNormalsFollowTheFaces)
{
    struct Case {
        const char* what;
        float wave, phase, amplitude;
        std::vector<Vec3> rest;
        std::vector<Vec3> moved;
    } cases[] = {
        { "amplitude 0 keeps the rest shape", 3, 1.2f, 0, { { 1, 2, 3 }, { -2, 0.5f, 1 }, { 0.25f, -1, 2 } },
          { { 1, 2, 3 }, { -2, 0.5f, 1 }, { 0.25f, -1, 2 } } },
        // sx = sy = 1 + 0.4 sin 0.5, sz = 1 - 0.4 sin 0.5 for every vertex.
        { "wave 0", 0, 0.5f, 0.4f, { { 1, 2, 3 }, { 0, 0, 1 }, { 1, 0, 0 } },
          { { 0.96322418f, 1.92644837f, 4.26094874f }, { 0, 0, 1.42032456f }, { 0.96322418f, 0, 0 } } },
        // Quarter phase, half amplitude: on the X axis sx 1.5, sy 1, sz 0.5;
        // on the Y axis 1.5, 1.5, 1; on the Z axis 1, 1.5, 0.5.
        { "axes", 1, pi / 2, 0.5f, { { 1, 0, 0 }, { 0, 2, 0 }, { 0, 0, 1 } },
          { { 0.5f, 0, 0 }, { 0, 3, 0 }, { 0, 0, 1.5f } } },
    };
    for (const Case& c : cases) {
        // File normals that are all wrong: the twist rebuilds them.
        std::string model = presorted_model(c.rest, { { 1, 0, 0 }, { 1, 0, 0 }, { 1, 0, 0 } }, { { 0, 1, 2 } });
        Pose pose;
        pose.user1 = c.phase;
        pose.user2 = c.amplitude;
        TwistHandler* t = twisted(model, "wave='" + std::to_string(c.wave) + "'", pose);
        ASSERT_TRUE(t) << c.what;
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_TRUE(vec_near(c.moved[i], t->vertices[uint32_t(i)], 1e-5f)) << c.what << ", vertex " << i;
            EXPECT_TRUE(vec_near(c.rest[i], t->rest_vertices[uint32_t(i)], 0)) << c.what << ", vertex " << i;
        }
        const Vec3 &p0 = c.moved[0], &p1 = c.moved[1], &p2 = c.moved[2];
        Vec3 a{ p1.x - p0.x, p1.y - p0.y, p1.z - p0.z }, b{ p2.x - p0.x, p2.y - p0.y, p2.z - p0.z };
        Vec3 face = unit(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_TRUE(vec_near(face, t->normals[i], 1e-5f)) << c.what << ", normal " << i;
    }
}

// Two faces at right angles that share an edge through repeated vertices
// (3 repeats 0, 4 repeats 1), and a vertex no face uses.
TEST_F(Twist, WeldRingsDecideWhichRepeatedVerticesShareANormal)
{
    const std::vector<Vec3> positions = { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 0 },
                                          { 1, 0, 0 }, { 0, 0, 1 }, { 3, 3, 3 } };
    const std::vector<Face> faces = { { 0, 1, 2 }, { 3, 5, 4 } };  // normals +Z and +Y
    const Vec3 y{ 0, 1, 0 }, zero{ 0, 0, 0 }, both = unit(0, 1, 1);
    struct Case {
        const char* what;
        std::vector<Vec3> file_normals;
        std::vector<int> rings;
        std::vector<Vec3> normals;
    } cases[] = {
        { "same position and normal share a ring", { up, up, up, up, up, y, up }, { 3, 4, 2, 0, 1, 5, 6 },
          { both, both, up, both, both, y, zero } },
        { "different normals stay apart", { up, up, up, y, y, y, up }, { 0, 1, 2, 3, 4, 5, 6 },
          { up, up, up, y, y, y, zero } },
    };
    for (const Case& c : cases) {
        TwistHandler* t = twisted(presorted_model(positions, c.file_normals, faces), "wave='1'", Pose());
        ASSERT_TRUE(t) << c.what;
        ASSERT_EQ(positions.size(), t->weld_next.count);
        EXPECT_EQ(c.rings, std::vector<int>(t->weld_next.data, t->weld_next.data + t->weld_next.count)) << c.what;
        for (uint32_t i = 0; i < positions.size(); ++i)
            EXPECT_TRUE(vec_near(c.normals[i], t->normals[i])) << c.what << ", normal " << i;
    }
}

// A zero normal sum stays a zero normal instead of becoming NaN.
TEST_F(Twist, CollapsedFacesLeaveZeroNormals)
{
    // Amplitude -1 at quarter phase: where z = 0 and y >= 0 the angle about
    // X is 0, so sx = 0 and the whole face falls onto the X axis.
    Pose squash;
    squash.user1 = pi / 2;
    squash.user2 = -1;
    struct Case {
        const char* what;
        std::vector<Vec3> positions;
        Pose pose;
    } cases[] = {
        { "collinear face", { { 0, 0, 0 }, { 1, 0, 0 }, { 2, 0, 0 } }, Pose() },
        { "repeated corner", { { 0, 1, 0 }, { 0, 1, 0 }, { 2, 0, 0 } }, Pose() },
        { "scaled to nothing", { { 1, 0, 0 }, { 0, 1, 0 }, { 1, 1, 0 } }, squash },
    };
    for (const Case& c : cases) {
        TwistHandler* t = twisted(presorted_model(c.positions, { up, up, up }, { { 0, 1, 2 } }), "wave='1'", c.pose);
        ASSERT_TRUE(t) << c.what;
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_TRUE(vec_near(Vec3{ 0, 0, 0 }, t->normals[i], 0)) << c.what << ", normal " << i;
    }
}

TEST_F(Twist, RefusesModelsItCannotTwist)
{
    struct Case {
        std::string model;
        const char* message;
    } cases[] = {
        { "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 1//1 2//1 3//1\n", "twist: Needs optimized .obj files!" },
        { "g presorted\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "twist: Needs .obj files with normals!" },
        { "g presorted\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvn 0 0 1\nvn 0 0 1\nvn 0 0 1\nvn 0 0 1\n"
          "f 1//1 2//2 4//4 3//3\n",
          "twist: Needs triangulated .obj files!" },
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(load({ { "demo.xml", show(twist_element("wave='1'", Pose(), Pose())) }, { "m.obj", c.model } }));
        EXPECT_EQ(c.message, error);
    }
}

namespace {

// A triangle in the plane y = 0 seen edge-on from the eye, drawn black: only
// its spikes show. Its face normal is +Y; the corners lie 6, 4 and 6 units
// in front of the eye, the middle one in the middle of the screen.
std::string edge_on_triangle()
{
    return presorted_model({ { -1, 0, -1 }, { 0, 0, 1 }, { 1, 0, -1 } }, { up, up, up }, { { 0, 1, 2 } });
}

Pose black_spikes(float length, float zrot)
{
    Pose p;
    p.red = p.green = p.blue = 0;
    p.user3 = length;
    p.user4 = 0.2f;
    p.zrot = zrot;
    return p;
}

const char* const spiked = "wave='1' normalspike='yes' normalspiketexture='spike.png'";

} // namespace

// The middle spike reaches from the screen's centre to a quarter of the
// height above it (tan 26.5 degrees at 4 units); the side spikes lie an
// eighth of the width to each side.
TEST_F(Twist, SpikesAreDrawnWhereTheProjectedNormalsPoint)
{
    struct Case {
        const char* what;
        float length, zrot;
        bool above, below;
        // 10 pixels from the middle spike's base towards its tip, 16 to the
        // left and right of its middle (the base is 64 pixels wide).
        unsigned base_left, base_right;
    } cases[] = {
        // The base runs from corner 0, (0, 1), to corner 1, (1, 1): the
        // picture's last rows, its left half on the spike's left. (Which
        // half of the quad the tip's texture coordinates come from is up to
        // GL's split of a quad whose last corners coincide: near the base
        // either split shows the same.)
        { "normals up", 1, 0, true, false, 0x0000FF, 0xFFFF00 },
        { "turned upside down", 1, 180, false, true, 0xFFFF00, 0x0000FF },
        { "length 0", 0, 0, false, false, 0, 0 },
    };
    // Some channel well lit, or none at all.
    auto lit = [](bool expected, unsigned colour) {
        unsigned brightest = std::max({ colour >> 16, (colour >> 8) & 0xFF, colour & 0xFF });
        if ((brightest >= 0x80) == expected && (expected || brightest <= 8))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << std::hex << colour << (expected ? " is not lit" : " is not black");
    };
    for (const Case& c : cases) {
        Pose pose = black_spikes(c.length, c.zrot);
        ASSERT_TRUE(load({ { "demo.xml", show(twist_element(spiked, pose, pose)) },
                           { "m.obj", edge_on_triangle() },
                           { "spike.png", quartered_png() } }))
            << error;
        const FrameGrab& f = play({ 0, 1 }).at(0);
        EXPECT_TRUE(lit(c.above, f.at_fraction(0.5, 0.375))) << c.what;
        EXPECT_TRUE(lit(c.above, f.at_fraction(0.375, 0.45))) << c.what;
        EXPECT_TRUE(lit(c.above, f.at_fraction(0.625, 0.45))) << c.what;
        EXPECT_TRUE(lit(c.below, f.at_fraction(0.5, 0.625))) << c.what;
        EXPECT_TRUE(lit(c.below, f.at_fraction(0.375, 0.55))) << c.what;
        const int base_y = c.below ? 250 : 230;
        EXPECT_TRUE(colour_near(c.base_left, f.at(304, base_y), 8)) << c.what << ", left of the base";
        EXPECT_TRUE(colour_near(c.base_right, f.at(336, base_y), 8)) << c.what << ", right of the base";
        // Past the tips and beside the bases: nothing.
        EXPECT_TRUE(colour_near(0, f.at_fraction(0.5, 0.2), 0)) << c.what;
        EXPECT_TRUE(colour_near(0, f.at_fraction(0.5, 0.8), 0)) << c.what;
        EXPECT_TRUE(colour_near(0, f.at_fraction(0.44, 0.49), 0)) << c.what;
    }
}

// At 1 s the middle corner lies in the eye's plane, where it has no
// projection: its spike is gone, not left where the last frame put it.
TEST_F(Twist, SpikeOfAVertexInTheEyesPlaneDrawsNothing)
{
    Pose far = black_spikes(1, 0), near = black_spikes(1, 0);
    near.zpos = -1;
    std::string script = show("<twist file='m.obj' curve='linear' " + std::string(spiked) + "><start time='0' "
                              + curve_values(far) + "/><point time='0.5' " + curve_values(far)
                              + "/><point time='0.5' " + curve_values(near) + "/><end time='10' "
                              + curve_values(near) + "/></twist>");
    ASSERT_TRUE(load({ { "demo.xml", script }, { "m.obj", edge_on_triangle() }, { "spike.png", plain_png(0xFFFFFF) } }))
        << error;
    const auto& frames = play({ 0, 0.25f, 1 });
    ASSERT_EQ(2u, frames.size());
    EXPECT_TRUE(colour_near(0xFFFFFF, frames[0].at_fraction(0.5, 0.375), 8));
    int lit_middle = 0, lit_sides = 0;
    const FrameGrab& f = frames[1];
    for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < f.width; ++x) {
            if (f.at(x, y) == 0)
                continue;
            if (x > f.width / 4 && x < f.width * 3 / 4)
                ++lit_middle;
            else
                ++lit_sides;
        }
    }
    EXPECT_EQ(0, lit_middle);
    // The side corners, 2 units in front of the eye, still have spikes.
    EXPECT_GT(lit_sides, 100);
    const TwistHandler* t = twist();
    ASSERT_TRUE(t);
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ(t->spike_vertices[12 + k], t->spike_vertices[12]) << "corner value " << k;
}

TEST_F(Twist, SilhouetteChangesWithThePhase)
{
    struct Case {
        float amplitude;
        bool changes;
    } cases[] = { { 0.3f, true }, { 0, false } };
    for (const Case& c : cases) {
        Pose from, to;
        from.scale = to.scale = 1.5f;
        from.user2 = to.user2 = c.amplitude;
        to.user1 = 3;
        ASSERT_TRUE(load({ { "demo.xml", show(twist_element("wave='3'", from, to, 2)) },
                           { "m.obj", presorted_obj(sphere_model(16, 32)) } }))
            << error;
        const auto& frames = play({ 0, 0, 1 });
        ASSERT_EQ(2u, frames.size());
        int covered = 0, changed = 0;
        for (int y = 0; y < frames[0].height; ++y) {
            for (int x = 0; x < frames[0].width; ++x) {
                bool first = frames[0].at(x, y) != 0, second = frames[1].at(x, y) != 0;
                covered += first;
                changed += first != second;
            }
        }
        EXPECT_GT(covered, 10000) << "amplitude " << c.amplitude;
        if (c.changes)
            EXPECT_GT(changed, 1000) << "amplitude " << c.amplitude;
        else
            EXPECT_EQ(0, changed) << "amplitude " << c.amplitude;
    }
}

// The spike picture is also the image's: once the twist has ended and is
// gone, the image still draws it, and only the image holds it. (The show
// ends with its last element, and the frame loop deletes ended elements
// from the third on: an invisible invert goes first.)
TEST_F(Twist, SharedSpikePictureOutlivesTheTwist)
{
    std::string filler = "<invert curve='linear' layer='-1'><start time='0' alpha='0'/><end time='10'/></invert>";
    std::string image = "<image file='s.png' curve='linear'><start time='0' xcsize='1.3333333' ycsize='1'"
                        " xpos='0.6666667' ypos='0.5' xsize='0' ysize='0' alpha='1'/><end time='10'/></image>";
    Pose pose = black_spikes(1, 0);
    pose.zpos = -50;
    std::string element = twist_element("wave='1' normalspike='yes' normalspiketexture='s.png' layer='1'", pose, pose, 1);
    ASSERT_TRUE(load({ { "demo.xml", show(filler + element + image) },
                       { "m.obj", edge_on_triangle() },
                       { "s.png", plain_png(0x3366CC) } }))
        << error;
    const auto& frames = play({ 0, 0.5f, 2 });
    ASSERT_EQ(2u, frames.size());
    EXPECT_EQ(nullptr, twist());
    EXPECT_TRUE(colour_near(0x3366CC, frames[1].at_fraction(0.5, 0.5), 2));
    int holders = -1;
    for (const texture_cache_entry& entry : texture_cache) {
        if (entry.tex && entry.name == "s.png")
            holders = entry.tex->refcount;
    }
    EXPECT_EQ(1, holders);
}

// The halo is the mesh pushed out along its normals, rebuilt
// from each frame's shape. At rest the sphere (radius 1, 5 units away)
// reaches 97 pixels from the centre and its halo 129. At phase -pi/2,
// amplitude 0.5 and wave 0, sx = sy = 0.5 and sz = 1.5: the sphere becomes
// (0.75 x, 0.75 y, 0.25 z), reaching 71 pixels, its halo 100; last frame's
// halo would still reach 129.
TEST_F(Twist, HaloRimFollowsTheDeformedMeshFromFrameToFrame)
{
    std::string backdrop = "<image file='grey.png' curve='linear' layer='-1'><start time='0' xcsize='1.3333333'"
                           " ycsize='1' xpos='0.6666667' ypos='0.5' xsize='0' ysize='0' alpha='1'/><end time='10'/>"
                           "</image>";
    Pose from, to;
    from.user2 = to.user2 = 0.5f;
    to.user1 = -2 * pi;  // -pi/2 at 1 s
    std::string element = twist_element("wave='0' halo='yes' halolength='0.3' stencilmask='1'", from, to, 4);
    ASSERT_TRUE(load({ { "demo.xml", show(backdrop + element) },
                       { "m.obj", presorted_obj(sphere_model(16, 32)) },
                       { "grey.png", plain_png(0x808080) } }))
        << error;
    const auto& frames = play({ 0, 0, 1 });
    ASSERT_EQ(2u, frames.size());
    // Distances from the centre along the middle row, to both sides, in
    // the frame at rest and the deformed one: on the rim, and just beyond.
    const int rim[2] = { 120, 85 }, beyond[2] = { 135, 115 };
    for (int k = 0; k < 2; ++k) {
        EXPECT_TRUE(colour_near(0x000000, frames[k].at(320 + rim[k], 240), 2)) << "frame " << k;
        EXPECT_TRUE(colour_near(0x000000, frames[k].at(320 - rim[k], 240), 2)) << "frame " << k;
        EXPECT_TRUE(colour_near(0x808080, frames[k].at(320 + beyond[k], 240), 2)) << "frame " << k;
        EXPECT_TRUE(colour_near(0x808080, frames[k].at(320 - beyond[k], 240), 2)) << "frame " << k;
    }
}
