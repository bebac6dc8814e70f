/*
 * Tests CameraHandler's bank angle. A camera is built from a ParamMap holding a curve kind and a
 * gravity, plus start/point/end time elements, and is then finished. It is sampled at a progress
 * to get eye positions, and bank_angle turns these into a roll in radians, or NaN for no bank.
 * Sideways turns must bank according to gravity and direction of travel, even far from the origin;
 * straight and vertical paths must never bank.
 */
#include "CameraHandler.h"
#include "ParamMap.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// Converts the radians from bank_angle into degrees, to compare with the expected values.
const double degrees = 180.0 / 3.14159265358979323846;

// One start/point/end child: its time, then name/value pairs.
struct Key {
    std::string element;
    std::vector<std::string> pairs;
};

// A camera whose curves (of one kind) pass through the given keys.
std::unique_ptr<CameraHandler> camera(const char* kind, const char* gravity, const std::vector<Key>& keys)
{
    ParamMap attributes;
    attributes.set("curve", const_cast<char*>(kind));
    attributes.set("gravity", const_cast<char*>(gravity));
    std::unique_ptr<CameraHandler> c(new CameraHandler(nullptr, "", "camera", &attributes));
    for (const Key& key : keys) {
        std::vector<const char*> list;
        for (const std::string& s : key.pairs)
            list.push_back(s.c_str());
        // add_time_element takes a null-terminated list of name/value texts.
        list.push_back(nullptr);
        c->add_time_element(nullptr, key.element.c_str(), list.data());
    }
    // Called after every key has been added and before any sampling.
    c->finish();
    return c;
}

std::string number(double v)
{
    char text[64];
    // Nine significant digits keep the positions accurate enough on their way through text
    // attributes.
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

// An eye at (ox + bend (t - 2)^2, 0, oz + direction * 10 (t - 2)) over
// times 0..4: travelling along z, turning sideways along x with a constant
// acceleration, through (ox, 0, oz) at t = 2 (progress 0.5).
std::vector<Key> turning_path(double bend, double direction, double ox = 0, double oz = 0)
{
    std::vector<Key> keys;
    for (int t = 0; t <= 4; ++t) {
        double x = ox + bend * (t - 2) * (t - 2);
        double z = oz + direction * 10 * (t - 2);
        // Each key puts the look-at point 10 units further along -z than the eye, with zero roll.
        const char* element = t == 0 ? "start" : t == 4 ? "end" : "point";
        keys.push_back({ element, { "time", number(t), "x", number(x), "y", "0", "z", number(z), "lx", number(x),
                                    "ly", "0", "lz", number(z - 10), "zrot", "0" } });
    }
    return keys;
}

float bank_at(CameraHandler& c, float p)
{
    float eye[3][3];
    // eye_samples fills a 3x3 array of eye coordinates for progress p, which bank_angle reads
    // together with p and the camera's gravity.
    c.eye_samples(p, eye);
    return CameraHandler::bank_angle(eye, p, c.gravity);
}

} // namespace

TEST(CameraBank, SidewaysTurnsBankByGravityAndDirectionOfTravel)
{
    struct Case {
        const char* what;
        double bend, direction;
        const char* gravity;
        double expected;  // degrees; NAN: no bank
    } cases[] = {
        { "gravity 2, travelling -z", 5, -1, "2", -30 },
        { "turning the other way banks the same way", -5, -1, "2", -30 },
        { "travelling +z banks the other way", 5, 1, "2", 30 },
        { "gravity 1", 5, -1, "1", -90 },
        { "gravity 0.5: too sharp, no bank", 5, -1, "0.5", NAN },
        { "gravity 0", 5, -1, "0", NAN },
    };
    // bank_at samples progress 0.5, which is t = 2, the middle key. There the path passes (ox, 0,
    // oz) moving 10 units per time along z, with an acceleration of 2 * bend along x.
    for (const Case& c : cases) {
        auto cam = camera("autospline", c.gravity, turning_path(c.bend, c.direction));
        float beta = bank_at(*cam, 0.5f);
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(beta)) << c.what << ": " << beta * degrees;
            continue;
        }
        EXPECT_NEAR(c.expected, beta * degrees, 1.5) << c.what;
    }
}

TEST(CameraBank, RealTurnsFarFromTheOriginStillBank)
{
    // Offsets of 1000, and of -20000 and 5000 with a larger bend, check that the angle follows the
    // path's shape rather than its absolute position.
    auto cam = camera("autospline", "2", turning_path(5, -1, 1000, 1000));
    EXPECT_NEAR(-30, bank_at(*cam, 0.5f) * degrees, 1.5);
    auto far = camera("autospline", "2", turning_path(50, 1, -20000, 5000));
    EXPECT_NEAR(30, bank_at(*far, 0.5f) * degrees, 1.5);
}

TEST(CameraBank, StraightAndVerticalPathsNeverBank)
{
    struct Case {
        const char* what;
        const char* kind;
        std::vector<Key> keys;
    } cases[] = {
        { "line curves, diagonal near (1000, 0, 1000)", "line",
          { { "start", { "time", "0", "x", "1000", "y", "0", "z", "1000", "lx", "0", "ly", "0", "lz", "0", "zrot", "0" } },
            { "end", { "time", "10", "x", "1003", "y", "0", "z", "1003", "lx", "0", "ly", "0", "lz", "0", "zrot", "0" } } } },
        { "linear curves, diagonal and climbing far out", "linear",
          { { "start", { "time", "0", "x", "-52000", "y", "300", "z", "17000", "lx", "0", "ly", "0", "lz", "0", "zrot", "0" } },
            { "point", { "time", "3", "x", "-51991", "y", "303", "z", "17006", "lx", "0", "ly", "0", "lz", "0", "zrot", "0" } },
            { "end", { "time", "10", "x", "-51970", "y", "310", "z", "17020", "lx", "0", "ly", "0", "lz", "0", "zrot", "0" } } } },
        { "fast diagonal through the origin", "line",
          { { "start", { "time", "0", "x", "-700", "y", "0", "z", "-700", "lx", "0", "ly", "0", "lz", "0", "zrot", "0" } },
            { "end", { "time", "1", "x", "700", "y", "0", "z", "700", "lx", "0", "ly", "0", "lz", "0", "zrot", "0" } } } },
        { "straight up", "linear",
          { { "start", { "time", "0", "x", "3", "y", "0", "z", "4", "lx", "0", "ly", "0", "lz", "0", "zrot", "0" } },
            { "point", { "time", "1", "x", "3", "y", "1", "z", "4", "lx", "0", "ly", "0", "lz", "0", "zrot", "0" } },
            { "end", { "time", "2", "x", "3", "y", "5", "z", "4", "lx", "0", "ly", "0", "lz", "0", "zrot", "0" } } } },
    };
    for (const Case& c : cases) {
        // The same gravity of 2 that banks the turning paths is used here, so only the path's
        // shape differs.
        auto cam = camera(c.kind, "2", c.keys);
        // Every banked sample is counted, but only the first three are reported, so one bad path
        // does not flood the log.
        int banked = 0;
        // 1001 samples cover progress 0 to 1 in steps of 0.001.
        for (int i = 0; i <= 1000; ++i) {
            float p = i * 0.001f;
            float beta = bank_at(*cam, p);
            if (!std::isnan(beta) && ++banked <= 3)
                ADD_FAILURE() << c.what << ": banks " << beta * degrees << " degrees at progress " << p;
        }
        EXPECT_EQ(0, banked) << c.what;
    }
}
