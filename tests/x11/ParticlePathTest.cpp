/*
 * Tests the particle-path event through whole shows. Each test writes a demo document around one
 * or more particlepath elements and loads it with two small textures through the ShowTest fixture.
 * It then checks either the handler's fields right after loading (positions, depth keys, corner
 * texture coordinates) or grabbed frames, where find_spots locates drawn particles and compares
 * them with project() of the expected 3D points. Random draws and GL extension lookup are replaced
 * through set_particle_random_source and set_gl_extension_source, and TearDown puts both back to
 * nullptr so no replacement outlives a test.
 */
#include "ShowFixture.h"
#include "SpotFinder.h"

#include "GLExtensions.h"
#include "GLHeaders.h"
#include "ParticlePathHandler.h"
#include "PictureEncoder.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Used to turn the scripted draws into the expected side angles and distances.
const double pi = 3.14159265358979323846;

// Every channel of all 64 pixels is set to level (8 * 8 * 3 values), so 255 gives a white picture
// and 0x30 a uniform dark grey.
std::string grey_png(unsigned level)
{
    PNGOptions options;
    return encode_png(8, 8, options, std::vector<unsigned>(8 * 8 * 3, level));
}

// The fixture's load takes a whole document, so every script gets this root element.
std::string show(const std::string& body)
{
    return "<demo title='particles'>" + body + "</demo>";
}

// A stream of the white picture over 0..10 s along the straight line from
// (-4, 0, -10) to (4, 0, -10): path parameter p is at x = 8p - 4.
std::string straight_stream(const std::string& attributes)
{
    return "<particlepath texture='w.png' curve='line' size='0.1' radius='0' " + attributes
           + "><start time='0' x='-4' y='0' z='-10' alpha='1'/><end time='10' x='4' y='0' z='-10' alpha='1'/>"
             "</particlepath>";
}

// Window x of a particle at path parameter p on straight_stream's line, for example p = 0.25 gives
// the eye point (-2, 0, -10).
double window_x_on_straight_path(double p)
{
    const double eye[3] = { 8 * p - 4, 0, -10 };
    return project(eye).x;
}

// Each test loads a fresh pack per case; TearDown clears both replaceable sources even when an
// assertion ended the test early.
class Particles : public ShowTest {
protected:
    void TearDown() override
    {
        set_particle_random_source(nullptr);
        set_gl_extension_source(nullptr);
    }

    // The dynamic_cast yields nullptr when that event is not a particle path, which callers check
    // with ASSERT_NE before using it.
    ParticlePathHandler* stream(int event = 1)
    {
        return dynamic_cast<ParticlePathHandler*>(demo->events[event]);
    }

    // Every script names w.png (white) or g.png (0x30 grey), so the pack always carries both next
    // to demo.xml.
    std::vector<PackEntry> with_pictures(const std::string& script)
    {
        return { { "demo.xml", script }, { "w.png", grey_png(255) }, { "g.png", grey_png(0x30) } };
    }
};

} // namespace

// Each case lists the pos every particle must hold right after loading, before any frame is drawn;
// numparticles='0' must load with an empty particle list.
TEST_F(Particles, StartWhereUniformSpacingHeadstartAndStreamlengthPutThem)
{
    struct Case {
        std::string attributes;
        std::vector<float> pos;
    } cases[] = {
        { "numparticles='5' speed='0' uniform='yes'", { 0, 0.25f, 0.5f, 0.75f, 1 } },
        { "numparticles='5' speed='0' uniform='yes' headstart='0'", { -1, -0.75f, -0.5f, -0.25f, 0 } },
        { "numparticles='1' speed='0' uniform='yes' headstart='0.4'", { -0.6f } },
        { "numparticles='5' speed='0' uniform='yes' streamlength='0.3'", { -1000, -1000, -1000, 0.75f, 1 } },
        { "numparticles='0' speed='0' uniform='yes'", {} },
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(load(with_pictures(show(straight_stream(c.attributes))))) << error;
        ParticlePathHandler* s = stream();
        ASSERT_NE(nullptr, s);
        // The loaded count must equal the number of expected positions.
        ASSERT_EQ(int(c.pos.size()), s->numparticles);
        for (size_t i = 0; i < c.pos.size(); ++i) {
            EXPECT_NEAR(c.pos[i], s->particles[i].pos, 1e-6) << c.attributes << " particle " << i;
            // Each depth key starts pointing at its own particle, with depth 0.
            EXPECT_EQ(int(i), s->depth_keys[i].index);
            EXPECT_EQ(0, s->depth_keys[i].depth);
            // Each particle owns eight floats from 8 * i, the four corners (0,0), (1,0), (1,1),
            // (0,1) in that order.
            const float corners[8] = { 0, 0, 1, 0, 1, 1, 0, 1 };
            for (int k = 0; k < 8; ++k)
                EXPECT_EQ(corners[k], s->corner_texcoords[8 * i + k]);
        }
    }
}

namespace {

std::vector<int> scripted_numbers;
size_t next_number = 0;
// Hands out the scripted numbers in order, starting over at the list's start when they run out;
// next_number keeps counting, so a test can check how many draws were taken.
int scripted_random()
{
    int n = scripted_numbers[next_number % scripted_numbers.size()];
    ++next_number;
    return n;
}

} // namespace

// With three scripted numbers and nine draws, every particle takes the same three draws, so all
// three must match one expected set; in the first case pos is 0.7 - 1 = -0.3, in the second -0.3 +
// 1/2 = 0.2.
TEST_F(Particles, RandomPlacesComeFromThreeDrawsInOrder)
{
    // (RAND_MAX + 1) / 4 makes a draw divided by RAND_MAX + 1 come out at exactly 1/4.
    const int quarter = int((double(RAND_MAX) + 1) / 4);
    struct Case {
        std::vector<int> numbers;  // position, angle, distance
        float pos, side_sin, side_cos;
    } cases[] = {
        // u = 0, 1/4, 1/2: at headstart - 1, angle pi/2, distance 2 pi / 2.
        { { 0, quarter, 2 * quarter }, -0.3f, float(pi), 0 },
        // u = 1/2, 0, 1/4: angle 0.
        { { 2 * quarter, 0, quarter }, 0.2f, 0, float(pi / 2) },
        // The largest draw stays below 1.
        { { RAND_MAX, 0, RAND_MAX }, 0.7f, 0, float(2 * pi) },
    };
    set_particle_random_source(scripted_random);
    for (const Case& c : cases) {
        scripted_numbers = c.numbers;
        next_number = 0;
        ASSERT_TRUE(load(with_pictures(show(
            "<particlepath texture='w.png' curve='line' size='0.1' radius='2' numparticles='3' speed='0'"
            " headstart='0.7'><start time='0' x='0' y='0' z='-10' alpha='1'/><end time='1'/></particlepath>"))))
            << error;
        // Three particles times three draws each: any extra or missing draw shifts every later
        // particle's numbers.
        EXPECT_EQ(9u, next_number);
        for (int i = 0; i < 3; ++i) {
            const Particle& p = stream()->particles[i];
            EXPECT_NEAR(c.pos, p.pos, 1e-6) << c.numbers[0];
            // Even the largest draw must keep a particle strictly below the headstart of 0.7.
            EXPECT_LT(p.pos, 0.7f + 1e-6f);
            EXPECT_NEAR(c.side_sin, p.side_sin, 1e-4) << c.numbers[0];
            EXPECT_NEAR(c.side_cos, p.side_cos, 1e-4) << c.numbers[0];
        }
    }
}

TEST_F(Particles, FollowStraightAndCurvedPaths)
{
    // curve='linear' goes through (0, 3) at time 5, so uniform parameters 0, 0.25, 0.5, 0.75, 1
    // land on the quarter points of the two segments, such as (-2, 1.5) halfway to the middle
    // point.
    const std::string curved = "<particlepath texture='w.png' curve='linear' size='0.1' radius='0' numparticles='5'"
                               " speed='0' uniform='yes'><start time='0' x='-4' y='0' z='-10' alpha='1'/>"
                               "<point time='5' x='0' y='3' z='-10'/><end time='10' x='4' y='0' z='-10'/>"
                               "</particlepath>";
    struct Case {
        std::string element;
        std::vector<std::vector<double>> points;
    } cases[] = {
        { straight_stream("numparticles='5' speed='0' uniform='yes'"),
          { { -4, 0, -10 }, { -2, 0, -10 }, { 0, 0, -10 }, { 2, 0, -10 }, { 4, 0, -10 } } },
        { curved, { { -4, 0, -10 }, { -2, 1.5, -10 }, { 0, 3, -10 }, { 2, 1.5, -10 }, { 4, 0, -10 } } },
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(load(with_pictures(show(c.element)))) << error;
        // Speed is 0, so the grabbed frame shows the load-time positions.
        const FrameGrab& f = play({ 0, 1 }).at(0);
        std::vector<Spot> spots = find_spots(f);
        ASSERT_EQ(c.points.size(), spots.size()) << c.element;
        for (size_t i = 0; i < spots.size(); ++i) {
            WindowPoint w = project(c.points[i].data());
            // Each spot must lie within one pixel of its particle's projection.
            EXPECT_NEAR(w.x, spots[i].x, 1) << c.element << " particle " << i;
            EXPECT_NEAR(w.y, spots[i].y, 1) << c.element << " particle " << i;
        }
    }
}

TEST_F(Particles, AdvanceAreRebornAtTheFractionalPartAndRetireAfterStreamlength)
{
    struct Case {
        std::string attributes;
        std::vector<float> times;
        std::vector<std::vector<double>> visible;  // path parameters per frame
    } cases[] = {
        // Speed 2: 0 -> 0.9 at progress 0.45, then 1.5, reborn at 0.5.
        { "numparticles='1' speed='2' uniform='yes'", { 4.5f, 7.5f }, { { 0.9 }, { 0.5 } } },
        // Shown from 0.75 and 1; at progress 0.1 the second is reborn at
        // 0.1; at 0.5, past the stream's length, the first runs off for good.
        { "numparticles='5' speed='1' uniform='yes' streamlength='0.3'", { 1, 5 }, { { 0.1, 0.85 }, { 0.5 } } },
        // Headstart 0.5: -0.5 .. 0.5, those below 0 wait; speed 1 moves all.
        { "numparticles='5' speed='1' uniform='yes' headstart='0.5'", { 0, 2.5f },
          { { 0, 0.25, 0.5 }, { 0, 0.25, 0.5, 0.75 } } },
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(load(with_pictures(show(straight_stream(c.attributes))))) << error;
        // The leading 0 is only a starting time: the assertion below expects exactly one frame per
        // time the case lists.
        std::vector<float> times = c.times;
        times.insert(times.begin(), 0);
        const auto& frames = play(times);
        ASSERT_EQ(c.visible.size(), frames.size());
        for (size_t k = 0; k < frames.size(); ++k) {
            std::vector<Spot> spots = find_spots(frames[k]);
            // Particles parked off the path or still waiting below 0 must not show as spots, so
            // the counts differ between frames.
            ASSERT_EQ(c.visible[k].size(), spots.size()) << c.attributes << " frame " << k;
            for (size_t i = 0; i < spots.size(); ++i)
                EXPECT_NEAR(window_x_on_straight_path(c.visible[k][i]), spots[i].x, 1)
                    << c.attributes << " frame " << k << " particle " << i;
        }
    }
}

// Expected colours are three times the texture's 0x30 grey scaled by alpha: 3 × 0x30 = 0x90 at
// alpha 1, 3 × 0x18 = 0x48 at alpha 0.5, black at 0.
TEST_F(Particles, OverlappingParticlesAdd)
{
    struct Case {
        const char* alpha;
        unsigned expected;
    } cases[] = { { "1", 0x909090 }, { "0.5", 0x484848 }, { "0", 0x000000 } };
    for (const Case& c : cases) {
        // Three particles of 0x30 grey on one point.
        std::string script = show(std::string("<particlepath texture='g.png' curve='line' size='0.5' radius='0'"
                                              " numparticles='3' speed='0.3' uniform='yes'><start time='0' x='0'"
                                              " y='0' z='-10' alpha='") + c.alpha + "'/><end time='10'/></particlepath>");
        ASSERT_TRUE(load(with_pictures(script))) << error;
        const FrameGrab& f = play({ 0, 1 }).at(0);
        // The path's start sits at the window's middle, and the colour may be off by up to 2.
        EXPECT_TRUE(colour_near(c.expected, f.at(320, 240), 2)) << c.alpha;
    }
}

TEST_F(Particles, RefuseBadCounts)
{
    struct Case {
        std::string attributes;
        std::string message;
    } cases[] = {
        { "numparticles='3' speed='0' headstart='1.5'", "particlepath: headstart= must be between 0 and 1!" },
        { "numparticles='3' speed='0' headstart='-0.1'", "particlepath: headstart= must be between 0 and 1!" },
        { "numparticles='-1' speed='0'", "particlepath: numparticles= must not be negative!" },
        { "numparticles='2147483647' speed='0'", "Out of memory!" },
        { "numparticles='536870912' speed='0'", "Out of memory!" },
    };
    for (const Case& c : cases) {
        // Each bad count must make loading fail with exactly this message in the fixture's error,
        // including the two huge counts, which must come back as Out of memory.
        EXPECT_FALSE(load(with_pictures(show(straight_stream(c.attributes)))));
        EXPECT_EQ(c.message, error);
    }
}

namespace {

// Call counters and the last arguments seen; -1 means no lock call has happened since the reset.
int locks = 0, unlocks = 0;
GLint locked_first = -1;
GLsizei locked_count = -1;

void APIENTRY counting_lock(GLint first, GLsizei count)
{
    ++locks;
    locked_first = first;
    locked_count = count;
}

void APIENTRY counting_unlock()
{
    ++unlocks;
}

// The extension string offers compiled vertex arrays, so the handler takes that path and must then
// look up both entry points.
const char* with_compiled_arrays() { return "GL_ARB_multitexture GL_EXT_compiled_vertex_array"; }
const char* mesa() { return "Mesa"; }
GLProc counting_lookup(const char* name)
{
    if (std::string(name) == "glLockArraysEXT")
        return reinterpret_cast<GLProc>(counting_lock);
    if (std::string(name) == "glUnlockArraysEXT")
        return reinterpret_cast<GLProc>(counting_unlock);
    return nullptr;
}
// Resolves nothing, so the compiled-array path cannot be set up.
GLProc no_lookup(const char*) { return nullptr; }

const GLExtensionSource counting = { with_compiled_arrays, mesa, counting_lookup };
const GLExtensionSource missing_functions = { with_compiled_arrays, mesa, no_lookup };

} // namespace

// Three times give two frames, hence two lock/unlock pairs; 12 and 4 are four corners for each of
// 3 and 1 particles.
TEST_F(Particles, LockTheirArraysWheneverThereAreParticles)
{
    struct Case {
        const char* attributes;
        int locks;
        GLsizei locked_count;
        size_t spots;
    } cases[] = {
        { "numparticles='3'", 2, 12, 3 },
        // Still before the path's start: locked, though nothing shows.
        { "numparticles='1' headstart='0.5'", 2, 4, 0 },
        { "numparticles='0'", 0, -1, 0 },
    };
    for (const Case& c : cases) {
        // The counting source is in place only around load and play, so the fixture's other GL
        // work never reaches the counters.
        set_gl_extension_source(&counting);
        locks = unlocks = 0;
        locked_count = -1;
        bool loaded = load(with_pictures(show(straight_stream(std::string(c.attributes)
                                                               + " speed='0' uniform='yes'"))));
        set_gl_extension_source(nullptr);
        ASSERT_TRUE(loaded) << error;
        ASSERT_TRUE(stream()->compiled_arrays);
        set_gl_extension_source(&counting);
        const auto& frames = play({ 0, 1, 2 });
        set_gl_extension_source(nullptr);
        EXPECT_EQ(c.locks, locks) << c.attributes;
        EXPECT_EQ(c.locks, unlocks) << c.attributes;
        EXPECT_EQ(c.locked_count, locked_count) << c.attributes;
        // When a lock happened it must start at element 0; with no lock both sides are -1 and
        // nothing is checked.
        EXPECT_EQ(c.locks > 0 ? 0 : -1, c.locks > 0 ? locked_first : -1);
        EXPECT_EQ(c.spots, find_spots(frames.at(1)).size()) << c.attributes;
    }
    // This source stays set after the test, and TearDown clears it.
    set_gl_extension_source(&missing_functions);
    EXPECT_FALSE(load(with_pictures(show(straight_stream("numparticles='3' speed='0'")))));
    EXPECT_EQ("glLockArraysEXT: Not found in OpenGL libraries!", error);
}

TEST_F(Particles, LeaveTheLastCornersTextureCoordinateAndNoArrayOn)
{
    // Corners go to GL one array element at a time: the current texture
    // coordinate ends as the last drawn corner's (0, 1), and stays as it
    // was when nothing is drawn. The normal array is off either way, and
    // the stream's own arrays are off after it.
    struct Case {
        const char* attributes;
        GLfloat texcoord[4];
    } cases[] = {
        { "numparticles='3'", { 0, 1, 0, 1 } },
        { "numparticles='1' headstart='0.5'", { 0.25f, 0.5f, 0.75f, 0.125f } },
        { "numparticles='0'", { 0.25f, 0.5f, 0.75f, 0.125f } },
    };
    const GLfloat normals[3 * 16] = {};
    for (const Case& c : cases) {
        ASSERT_TRUE(load(with_pictures(show(straight_stream(std::string(c.attributes) + " speed='0' uniform='yes'")))))
            << error;
        // A known texture coordinate and a normal array of 16 zero normals are set up first, so
        // the checks below show what drawing one frame changed.
        glTexCoord4f(0.25f, 0.5f, 0.75f, 0.125f);
        glNormalPointer(GL_FLOAT, 0, normals);
        glEnableClientState(GL_NORMAL_ARRAY);
        stream()->frame(0.5f);
        GLfloat texcoord[4];
        glGetFloatv(GL_CURRENT_TEXTURE_COORDS, texcoord);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(c.texcoord[i], texcoord[i]) << c.attributes << " component " << i;
        EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY)) << c.attributes;
        EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY)) << c.attributes;
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY)) << c.attributes;
        // Drawing must leave no GL error pending.
        EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError()) << c.attributes;
    }
}

TEST_F(Particles, DegeneratePathsAndProgressDrawNothingUndefined)
{
    set_particle_random_source(scripted_random);
    scripted_numbers.clear();
    // 97 numbers from a fixed linear congruential step, each kept below RAND_MAX, so the scatter
    // is varied yet the same on every run.
    unsigned seed = 11;
    for (int i = 0; i < 97; ++i) {
        seed = seed * 1103515245u + 12345u;
        scripted_numbers.push_back(int(seed >> 1) % RAND_MAX);
    }
    next_number = 0;
    const double h[3] = { 0.2538, 0.19, -0.38 };
    auto n = [](double v) { return std::to_string(v); };
    // A path that stands still (no direction) and one along the reference:
    // the particles scatter on a disc of radius up to pi * 0.3 around the
    // path, not at points that are not numbers.
    std::string still = "<particlepath texture='w.png' curve='line' size='0.05' radius='0.3' numparticles='20'"
                        " speed='0' uniform='yes'><start time='0' x='0' y='0' z='-10' alpha='1'/><end time='10'/>"
                        "</particlepath>";
    std::string along = "<particlepath texture='w.png' curve='linear' size='0.05' radius='0.3' numparticles='20'"
                        " speed='0' uniform='yes'><start time='0' x='0' y='0' z='-10' alpha='1'/><end time='10' x='"
                        + n(h[0]) + "' y='" + n(h[1]) + "' z='" + n(-10 + h[2]) + "'/></particlepath>";
    for (const std::string& element : { still, along }) {
        ASSERT_TRUE(load(with_pictures(show(element)))) << error;
        const FrameGrab& f = play({ 0, 1 }).at(0);
        std::vector<Spot> spots = find_spots(f);
        // At least 5 of the 20 particles must show, so the radius check is not passed by drawing
        // nothing.
        EXPECT_GE(spots.size(), 5u) << element;
        // The bound on spots: the projection of a point 0.3 * pi + 0.6 above the path, turned into
        // a pixel radius around the window centre (320, 240) with 4 pixels of slack.
        const double reach[3] = { 0, std::sqrt(0.3 * 0.3) * pi + 0.6, -10 };
        double most = project(reach).y;
        for (const Spot& s : spots) {
            EXPECT_LT(std::hypot(s.x - 320, s.y - 240), 240 - most + 4) << element;
        }
    }
    // An event of no length: its progress 0 / 0 is not a number, and so
    // are the particles' places; nothing is drawn.
    std::string instant = "<particlepath texture='w.png' curve='linear' size='0.5' radius='0.3' numparticles='50'"
                          " speed='1'><start time='1' x='-1' y='0' z='-10' alpha='1'/><end time='1' x='1'/>"
                          "</particlepath><particlepath texture='w.png' curve='line' size='0.5' radius='0'"
                          " numparticles='1' uniform='yes' speed='0'><start time='0' x='-3' y='-3' z='-10' alpha='1'/>"
                          "<end time='5'/></particlepath>";
    ASSERT_TRUE(load(with_pictures(show(instant)))) << error;
    const FrameGrab& f = play({ 0, 1 }).at(0);
    std::vector<Spot> spots = find_spots(f);
    // Only the second event's single particle, at (-3, -3, -10), may show.
    ASSERT_EQ(1u, spots.size());
    const double corner[3] = { -3, -3, -10 };
    EXPECT_NEAR(project(corner).x, spots[0].x, 1);
    // Event 1 is the zero-length stream, whose 50 particles must all hold NaN positions.
    ParticlePathHandler* s = stream(1);
    ASSERT_NE(nullptr, s);
    for (int i = 0; i < s->numparticles; ++i)
        EXPECT_TRUE(std::isnan(s->particles[i].pos)) << i;
}
