#include "ShowFixture.h"
#include "SpotFinder.h"

#include "Factory.h"
#include "GLHeaders.h"
#include "LightHandler.h"
#include "PictureEncoder.h"

#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace {

const double pi = 3.14159265358979323846;

std::string white_png()
{
    PNGOptions options;
    return encode_png(8, 8, options, std::vector<unsigned>(8 * 8 * 3, 255));
}

std::string show(const std::string& body)
{
    return "<demo title='scene'>" + body + "</demo>";
}

// One white particle of half edge `size` at (x, y, z), from 0 to `end` s.
std::string particle_at(double x, double y, double z, double size, double end = 10)
{
    return "<particlepath texture='w.png' curve='line' size='" + std::to_string(size)
           + "' speed='0' radius='0' numparticles='1' uniform='yes'><start time='0' x='" + std::to_string(x) + "' y='"
           + std::to_string(y) + "' z='" + std::to_string(z) + "' alpha='1'/><end time='" + std::to_string(end)
           + "'/></particlepath>";
}

// A fixed camera, eye to centre, rolled by zrot degrees.
std::string still_camera(const double eye[3], const double centre[3], double zrot)
{
    auto n = [](double v) { return std::to_string(v); };
    // The layer is the camera's own (-60), whatever the script says.
    return "<camera curve='line' gravity='1' layer='10'><start time='0' x='" + n(eye[0]) + "' y='" + n(eye[1]) + "' z='" + n(eye[2])
           + "' lx='" + n(centre[0]) + "' ly='" + n(centre[1]) + "' lz='" + n(centre[2]) + "' zrot='" + n(zrot)
           + "'/><end time='10'/></camera>";
}

void cross(const double a[3], const double b[3], double out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

double dot(const double a[3], const double b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void normalise(double v[3])
{
    double length = std::sqrt(dot(v, v));
    for (int i = 0; i < 3; ++i)
        v[i] /= length;
}

// The eye-space place of a world point seen from eye towards centre with
// up (0, 1, 0), the world first turned by zrot degrees about the line of
// sight through the eye.
void through_camera(const double eye[3], const double centre[3], double zrot, const double point[3], double out[3])
{
    double f[3] = { centre[0] - eye[0], centre[1] - eye[1], centre[2] - eye[2] };
    normalise(f);
    // Rotation about f (right-handed) of the point relative to the eye.
    double r[3] = { point[0] - eye[0], point[1] - eye[1], point[2] - eye[2] };
    double a = zrot * pi / 180, fxr[3];
    cross(f, r, fxr);
    double along = dot(f, r);
    double turned[3];
    for (int i = 0; i < 3; ++i)
        turned[i] = r[i] * std::cos(a) + fxr[i] * std::sin(a) + f[i] * along * (1 - std::cos(a));
    const double up[3] = { 0, 1, 0 };
    double s[3], u[3];
    cross(f, up, s);
    normalise(s);
    cross(s, f, u);
    out[0] = dot(s, turned);
    out[1] = dot(u, turned);
    out[2] = -dot(f, turned);
}

// A lit square 1 x 1 at z = -5 facing +z, white in ambient and diffuse
// light, drawn with the GL lighting on.
class LitQuad : public Event {
public:
    LitQuad(Demo* demo, const char* title, const char* element, ParamMap* attributes)
        : Event(demo, title, element, attributes, nullptr)
    {
    }
    void frame(float) override
    {
        glEnable(GL_LIGHTING);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        const GLfloat white[] = { 1, 1, 1, 1 }, black[] = { 0, 0, 0, 1 };
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, white);
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
        glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, black);
        glBegin(GL_QUADS);
        glNormal3f(0, 0, 1);
        glVertex3f(-0.5f, -0.5f, -5);
        glVertex3f(0.5f, -0.5f, -5);
        glVertex3f(0.5f, 0.5f, -5);
        glVertex3f(-0.5f, 0.5f, -5);
        glEnd();
        glDisable(GL_LIGHTING);
    }
};

class Scene : public ShowTest {
protected:
    void add_factories(Demo* d) override { d->add_factory(HandlerFactory<LitQuad>::registered_as("litquad")); }
};

std::string light_element(const std::string& element, const std::string& num, float end)
{
    // Lights keep their layer (-50), whatever the script says.
    return "<" + element + " num='" + num + "' curve='line' layer='10'><start time='0' ambr='0.1' ambg='0' ambb='0' difr='0.5'"
           " difg='0.5' difb='0.5' specr='0' specg='0' specb='0' x='0' y='0' z='1' catt='1' latt='0.1' qatt='0'/>"
           "<end time='" + std::to_string(end) + "'/></" + element + ">";
}

unsigned rgb(double r, double g, double b)
{
    auto byte = [](double v) { return unsigned(std::lround(std::fmin(1, std::fmax(0, v)) * 255)); };
    return byte(r) << 16 | byte(g) << 8 | byte(b);
}

} // namespace

TEST_F(Scene, DirectionalAndPositionalLightsLightAQuadDifferentlyAndStop)
{
    // Directional from +z: n.l = 1 everywhere and no attenuation:
    // ambient 0.1 + diffuse 0.5 in red, 0.5 in green and blue.
    unsigned directional = rgb(0.6, 0.5, 0.5);
    // At (0, 0, 1) the light is 6.04 from every corner of the quad
    // (+-0.5, +-0.5, -5): n.l = 6 / d, attenuation 1 / (1 + 0.1 d) on all of
    // ambient and diffuse.
    double d = std::sqrt(0.25 + 0.25 + 36);
    double attenuation = 1 / (1 + 0.1 * d), lambert = 6 / d;
    unsigned positional = rgb(attenuation * (0.1 + 0.5 * lambert), attenuation * 0.5 * lambert,
                              attenuation * 0.5 * lambert);
    struct Case {
        const char* element;
        unsigned lit;
    } cases[] = { { "light", directional }, { "poslight", positional } };
    for (const Case& c : cases) {
        std::string script = show(light_element(c.element, "0", 1)
                                  + "<litquad><start time='0'/><end time='3'/></litquad>");
        ASSERT_TRUE(load({ { "demo.xml", script } })) << error;
        const auto& frames = play({ 0, 0.5f, 1.5f });
        ASSERT_EQ(2u, frames.size());
        EXPECT_TRUE(colour_near(c.lit, frames[0].at(320, 240), 2)) << c.element;
        EXPECT_TRUE(colour_near(c.lit, frames[0].at(300, 255), 2)) << c.element;
        // After the light's end the quad is black: no light and no ambient.
        EXPECT_TRUE(colour_near(0x000000, frames[1].at(320, 240), 0)) << c.element;
    }
    EXPECT_FALSE(colour_near(directional, positional, 10));
}

TEST_F(Scene, ALightNumberTheGLDoesNotHaveMakesNoGLCall)
{
    GLint max_lights = 0;
    struct Case {
        std::string num;
        bool usable;
    };
    std::vector<Case> cases = { { "-12831", false }, { "-1", false }, { "8", false }, { "2147483647", false },
                                { "-2147483648", false }, { "0", true }, { "7", true } };
    for (const Case& c : cases) {
        ASSERT_TRUE(load({ { "demo.xml", show(light_element("light", c.num, 1)) } })) << error;
        glGetIntegerv(GL_MAX_LIGHTS, &max_lights);
        ASSERT_EQ(8, max_lights) << "the cases assume 8 lights";
        LightHandler* light = dynamic_cast<LightHandler*>(demo->events[1]);
        ASSERT_NE(nullptr, light);
        while (glGetError() != GL_NO_ERROR) {
        }
        glDisable(GL_TEXTURE_2D);
        light->start();
        // -12831 is GL_TEXTURE_2D - GL_LIGHT0.
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D)) << c.num;
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(c.usable && i == std::stoi(c.num), bool(glIsEnabled(GL_LIGHT0 + i))) << c.num << " light " << i;
        light->frame(0.5f);
        light->stop();
        EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError()) << c.num;
        EXPECT_FALSE(glIsEnabled(GL_LIGHT0 + 7));
    }
}

TEST_F(Scene, FieldOfViewScalesTheSceneAndFallsBackTo53Degrees)
{
    // The fov runs first (-900) whatever its layer attribute says.
    std::string script = show("<fov curve='linear' layer='5'><start time='0' fov='90'/><end time='1'/></fov>"
                              + particle_at(0, 0, -10, 1, 3));
    ASSERT_TRUE(load({ { "demo.xml", script }, { "w.png", white_png() } })) << error;
    const auto& frames = play({ 0, 0.5f, 1.5f });
    ASSERT_EQ(2u, frames.size());
    std::vector<Spot> wide = find_spots(frames[0]);
    std::vector<Spot> normal = find_spots(frames[1]);
    ASSERT_EQ(1u, wide.size());
    ASSERT_EQ(1u, normal.size());
    // An edge of 2 at depth 10 over a screen height of 2 * 10 * tan(fov / 2).
    double at90 = 2 / (20 * std::tan(pi / 4)) * 480;
    double at53 = 2 / (20 * std::tan(26.5 * pi / 180)) * 480;
    EXPECT_NEAR(at90, wide[0].height(), 2);
    EXPECT_NEAR(at90, wide[0].width(), 2);
    EXPECT_NEAR(at53, normal[0].height(), 2);
    EXPECT_NEAR(std::tan(26.5 * pi / 180), double(wide[0].height()) / normal[0].height(), 0.03);
}

TEST_F(Scene, FogTintsByDepthAndStopsWithItsEvent)
{
    // Linear fog from 10 to 20 in red: at depth 15 half the particle's
    // white and half the fog's red.
    std::string script = show("<fog curve='line' layer='-10'><start time='0' start='10' end='20' r='1' g='0' b='0'"
                              " a='1'/><end time='1'/></fog>"
                              + particle_at(0, 0, -15, 0.5, 3));
    ASSERT_TRUE(load({ { "demo.xml", script }, { "w.png", white_png() } })) << error;
    const auto& frames = play({ 0, 0.5f, 1.5f });
    ASSERT_EQ(2u, frames.size());
    EXPECT_TRUE(colour_near(0xFF8080, frames[0].at(320, 240), 2));
    EXPECT_TRUE(colour_near(0xFFFFFF, frames[1].at(320, 240), 0));
}

TEST_F(Scene, CameraPutsParticlesWhereTheLookAtMathsSays)
{
    // Spot centres worked out by hand where a case has one (else NaN).
    const double none = std::nan("");
    struct Case {
        double eye[3], centre[3], zrot, point[3];
        double by_hand[2];
    } cases[] = {
        { { 0, 0, 0 }, { 2, 0, -10 }, 0, { 0, 0, -10 }, { none, none } },
        // A quarter turn about the line of sight: right of centre goes
        // below. (2, 0) at depth 10 turns to (0, -2): 0.2 / tan 26.5 degrees
        // of the half height, 96.27 pixels, below the centre.
        { { 0, 0, 0 }, { 0, 0, -10 }, 90, { 2, 0, -10 }, { 320, 336.27 } },
        { { 1, 2, 3 }, { -2, 3, -8 }, 0, { 0, 2, -6 }, { none, none } },
        { { 1, 2, 3 }, { -2, 3, -8 }, 40, { 0, 2, -6 }, { none, none } },
    };
    for (const Case& c : cases) {
        std::string script = show(still_camera(c.eye, c.centre, c.zrot)
                                  + particle_at(c.point[0], c.point[1], c.point[2], 0.1));
        ASSERT_TRUE(load({ { "demo.xml", script }, { "w.png", white_png() } })) << error;
        const FrameGrab& f = play({ 0, 1 }).at(0);
        double eye_space[3];
        through_camera(c.eye, c.centre, c.zrot, c.point, eye_space);
        WindowPoint expected = project(eye_space);
        std::vector<Spot> spots = find_spots(f);
        ASSERT_EQ(1u, spots.size()) << "zrot " << c.zrot;
        EXPECT_NEAR(expected.x, spots[0].x, 1.0) << "zrot " << c.zrot;
        EXPECT_NEAR(expected.y, spots[0].y, 1.0) << "zrot " << c.zrot;
        if (!std::isnan(c.by_hand[0])) {
            EXPECT_NEAR(c.by_hand[0], spots[0].x, 1.0) << "zrot " << c.zrot << ", by hand";
            EXPECT_NEAR(c.by_hand[1], spots[0].y, 1.0) << "zrot " << c.zrot << ", by hand";
        }
    }
}

TEST_F(Scene, ParticlesStillFaceTheViewerThroughATurnedCamera)
{
    const double eye[3] = { 1, 2, 3 }, centre[3] = { -2, 3, -8 };
    std::string script = show(still_camera(eye, centre, 30) + particle_at(-2, 3, -8, 0.3));
    ASSERT_TRUE(load({ { "demo.xml", script }, { "w.png", quartered_png() } })) << error;
    const FrameGrab& f = play({ 0, 1 }).at(0);
    std::vector<Spot> spots = find_spots(f);
    ASSERT_EQ(1u, spots.size());
    const Spot& s = spots[0];
    // Square, upright on the screen and filling its bounds: a skewed or
    // turned square would not.
    double distance = std::sqrt(3.0 * 3 + 1 + 11.0 * 11);
    double edge = 0.6 / distance / std::tan(26.5 * pi / 180) * 240;
    EXPECT_NEAR(edge, s.width(), 1.5);
    EXPECT_NEAR(edge, s.height(), 1.5);
    EXPECT_GT(s.pixels, 0.95 * s.width() * s.height());
    EXPECT_NEAR(320, s.x, 1);
    EXPECT_NEAR(240, s.y, 1);
    // Corners 0 to 3 (lower left, lower right, upper right, upper left on
    // the screen) carry texture coordinates (0, 0), (1, 0), (1, 1), (0, 1):
    // the picture's first rows at the bottom, its left at the left.
    const int q = s.width() / 4;
    EXPECT_TRUE(colour_near(0xFF0000, f.at(int(s.x) - q, int(s.y) + q), 8)) << "lower left";
    EXPECT_TRUE(colour_near(0x00FF00, f.at(int(s.x) + q, int(s.y) + q), 8)) << "lower right";
    EXPECT_TRUE(colour_near(0xFFFF00, f.at(int(s.x) + q, int(s.y) - q), 8)) << "upper right";
    EXPECT_TRUE(colour_near(0x0000FF, f.at(int(s.x) - q, int(s.y) - q), 8)) << "upper left";
}

namespace {

// An eye path over 0..4 s through (0, 0, 0) at 2 s (progress 0.5), where
// it travels along z (direction -1 or 1) at 10 per second while turning
// along x by bend (t - 2)^2; it looks 10 ahead along z.
std::string turning_camera(double bend, int direction, const std::string& gravity)
{
    std::string keys;
    for (int t = 0; t <= 4; ++t) {
        double x = bend * (t - 2) * (t - 2), z = direction * 10.0 * (t - 2);
        std::string tag = t == 0 ? "start" : t == 4 ? "end" : "point";
        keys += "<" + tag + " time='" + std::to_string(t) + "' x='" + std::to_string(x) + "' y='0' z='"
                + std::to_string(z) + "' lx='" + std::to_string(x) + "' ly='0' lz='" + std::to_string(z - 10)
                + "' zrot='0'/>";
    }
    return "<camera curve='autospline' gravity='" + gravity + "'>" + keys + "</camera>";
}

// The tilt of a row of spots in degrees, counter-clockwise on the screen.
double row_tilt(const std::vector<Spot>& spots)
{
    double mx = 0, my = 0;
    for (const Spot& s : spots) {
        mx += s.x;
        my += s.y;
    }
    mx /= spots.size();
    my /= spots.size();
    double sxy = 0, sxx = 0;
    for (const Spot& s : spots) {
        sxy += (s.x - mx) * (s.y - my);
        sxx += (s.x - mx) * (s.x - mx);
    }
    return -std::atan(sxy / sxx) * 180 / pi;
}

} // namespace

TEST_F(Scene, CameraBanksIntoTurnsByGravity)
{
    // The eye's acceleration is across its travel: with gravity 2 the bank
    // is arcsin(1/2) = 30 degrees, to the side the direction of travel
    // decides; with gravity 0.5 the turn is too sharp and the camera does
    // not bank. The up vector stays in the x-y plane, so looking along z
    // the bank is the tilt of a level row of particles.
    struct Case {
        int direction;
        const char* gravity;
        double tilt;
    } cases[] = { { -1, "2", -30 }, { 1, "2", 30 }, { -1, "0.5", 0 } };
    for (const Case& c : cases) {
        std::string row = "<particlepath texture='w.png' curve='line' size='0.06' speed='0' radius='0'"
                          " numparticles='9' uniform='yes'><start time='0' x='-3' y='0' z='-10' alpha='1'/>"
                          "<end time='4' x='3' y='0' z='-10'/></particlepath>";
        ASSERT_TRUE(load({ { "demo.xml", show(turning_camera(5, c.direction, c.gravity) + row) },
                           { "w.png", white_png() } }))
            << error;
        const FrameGrab& f = play({ 0, 2 }).at(0);
        std::vector<Spot> spots = find_spots(f);
        ASSERT_EQ(9u, spots.size()) << c.direction << " " << c.gravity;
        EXPECT_NEAR(c.tilt, row_tilt(spots), 1) << c.direction << " " << c.gravity;
    }
}
