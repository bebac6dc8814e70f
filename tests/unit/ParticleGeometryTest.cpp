/*
 * Tests side_axes, which turns a direction into two unit axes perpendicular to it and to each
 * other, and sort_depth_keys, which orders DepthKey records by depth. The cases include a zero
 * direction and directions parallel or opposite to the reference vector h, where the first axis
 * comes from a fallback cross product. The sort test mixes NaN, zero and spread depths, and checks
 * that NaNs come first, the numbers do not decrease, and each index survives exactly once.
 */
#include "ParticlePathHandler.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

float dot(const float a[3], const float b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

} // namespace

TEST(ParticleSideAxes, AreUnitAndSquareToTheDirectionEvenWhenItIsDegenerate)
{
    // Directions along or against h leave h × d at zero, so those cases exercise the fallback.
    const float h[3] = { 0.2538f, 0.19f, -0.38f };
    struct Case {
        const char* what;
        float d[3];
        bool check_against_d;
    } cases[] = {
        { "along x", { 1, 0, 0 }, true },
        { "along -z, long", { 0, 0, -200 }, true },
        { "tiny", { 1e-6f, -2e-6f, 3e-7f }, true },
        { "parallel to the reference", { h[0], h[1], h[2] }, true },
        { "against the reference", { -3 * h[0], -3 * h[1], -3 * h[2] }, true },
        { "zero", { 0, 0, 0 }, false },
    };
    for (const Case& c : cases) {
        float s1[3], s2[3];
        side_axes(c.d, s1, s2);
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(std::isfinite(s1[i]) && std::isfinite(s2[i])) << c.what;
        EXPECT_NEAR(1, dot(s1, s1), 1e-5) << c.what;
        EXPECT_NEAR(1, dot(s2, s2), 1e-5) << c.what;
        EXPECT_NEAR(0, dot(s1, s2), 1e-5) << c.what;
        // A zero direction has no perpendicular to check against.
        if (c.check_against_d) {
            float length = std::sqrt(dot(c.d, c.d));
            EXPECT_NEAR(0, dot(s1, c.d) / length, 1e-5) << c.what;
            EXPECT_NEAR(0, dot(s2, c.d) / length, 1e-5) << c.what;
        }
    }
}

TEST(ParticleSideAxes, FollowTheReferenceAndTheirFallbacks)
{
    struct Case {
        const char* what;
        float d[3];
        float s1[3];
    } cases[] = {
        // h x (1, 0, 0) = (0, -0.38, -0.19)
        { "ordinary direction", { 1, 0, 0 }, { 0, -0.894427f, -0.447214f } },
        // (0, 1, 0) x h = (-0.38, 0, -0.2538)
        { "parallel to the reference", { 0.2538f, 0.19f, -0.38f }, { -0.831586f, 0, -0.555412f } },
        { "zero", { 0, 0, 0 }, { 1, 0, 0 } },
    };
    for (const Case& c : cases) {
        float s1[3], s2[3];
        side_axes(c.d, s1, s2);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(c.s1[i], s1[i], 1e-5) << c.what << " axis component " << i;
    }
    float s1[3], s2[3];
    const float zero[3] = { 0, 0, 0 };
    side_axes(zero, s1, s2);
    // For the zero direction the second axis is exactly (0, 1, 0).
    EXPECT_EQ(0, s2[0]);
    EXPECT_EQ(1, s2[1]);
    EXPECT_EQ(0, s2[2]);
}

TEST(ParticleDepthSort, OrdersStrictlyWithDepthsThatAreNotNumbers)
{
    std::vector<DepthKey> keys;
    unsigned seed = 7;
    for (int i = 0; i < 5000; ++i) {
        // A fixed linear congruential seed gives the same keys on every run. r = 0..2 makes a NaN
        // (about 30%), r = 3..4 makes 0, and the rest are values from -1000/7 to 1000/7.
        seed = seed * 1103515245u + 12345u;
        unsigned r = (seed >> 8) % 10;
        float depth = r < 3 ? NAN : r < 5 ? 0.0f : float(int(seed >> 12) % 2001 - 1000) / 7;
        keys.push_back({ i, depth });
    }
    sort_depth_keys(keys.data(), int(keys.size()));
    std::vector<int> seen(keys.size(), 0);
    size_t i = 0;
    while (i < keys.size() && std::isnan(keys[i].depth))
        ++seen[keys[i++].index];
    // About 1500 NaNs are expected, so more than 1000 must lead the array.
    EXPECT_GT(i, 1000u);
    for (; i < keys.size(); ++i) {
        ASSERT_FALSE(std::isnan(keys[i].depth)) << "a NaN after the numbers, at " << i;
        // The first number after the NaN run has no numeric predecessor and is not compared.
        if (i > 0 && !std::isnan(keys[i - 1].depth)) {
            ASSERT_LE(keys[i - 1].depth, keys[i].depth) << i;
        }
        ++seen[keys[i].index];
    }
    // Each index seen exactly once means the sort neither dropped nor duplicated a key.
    for (size_t k = 0; k < seen.size(); ++k)
        ASSERT_EQ(1, seen[k]) << "index " << k;
}
