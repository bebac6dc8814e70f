/*
 * Tests two builders of weld rings: for each vertex, the output array holds the index of the next
 * vertex in a cycle through every vertex that shares its position and normal within
 * weld_threshold, or its own index when it has no match. build_weld_rings_by_pairs is checked by
 * hand against a table of edge cases, and build_weld_rings must give the very same arrays on
 * shuffled random models and on a large grid. The helpers run a builder into a vector pre-filled
 * with -1 and print the result as space-separated indices.
 */
#include "WeldRings.h"

#include <cfloat>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

struct Model {
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;
};

std::vector<int> by_pairs(const Model& m)
{
    // Pre-filled with -1, so any slot a builder leaves unwritten shows up in the printed rings.
    std::vector<int> next(m.positions.size(), -1);
    // One count serves both arrays, so positions and normals must be the same length.
    build_weld_rings_by_pairs(m.positions.data(), m.normals.data(), uint32_t(next.size()), next.data());
    return next;
}

std::vector<int> fast(const Model& m)
{
    std::vector<int> next(m.positions.size(), -1);
    build_weld_rings(m.positions.data(), m.normals.data(), uint32_t(next.size()), next.data());
    return next;
}

// {1, 2, 0} prints as "1 2 0", so a failing case shows its whole ring in one string.
std::string rings(const std::vector<int>& next)
{
    std::string text;
    for (int n : next)
        text += (text.empty() ? "" : " ") + std::to_string(n);
    return text;
}

const Vec3 up{ 0, 0, 1 };
const Vec3 side{ 1, 0, 0 };

} // namespace

// The rule by hand: positions and normals in one table, the rings each gives.
TEST(WeldRings, JoinTheFirstEarlierVertexOfTheSamePositionAndNormal)
{
    // below is the largest float under t, so the "just below" and "at the threshold" cases fix the
    // comparison: a difference of exactly t keeps two vertices apart, while the next smaller float
    // joins them.
    const float t = weld_threshold;
    const float below = std::nextafter(t, 0.0f);
    // Copies at NaN or infinity stay alone even when identical, while FLT_MAX copies join, because
    // FLT_MAX minus itself is zero and inf minus inf is not a number.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        Model model;
        const char* expected;
    } cases[] = {
        { "alone", { { { 0, 0, 0 } }, { up } }, "0" },
        { "same position and normal", { { { 1, 2, 3 }, { 1, 2, 3 } }, { up, up } }, "1 0" },
        { "same position, other normal", { { { 1, 2, 3 }, { 1, 2, 3 } }, { up, side } }, "0 1" },
        // The newcomer goes in just before the member it matched.
        { "three copies", { { { 1, 1, 1 }, { 1, 1, 1 }, { 1, 1, 1 } }, { up, up, up } }, "1 2 0" },
        { "joins the first match", { { { 0, 0, 0 }, { 0, 0, 0 }, { 0, 0, 0 } }, { up, side, up } }, "2 1 0" },
        { "just below the threshold", { { { 0, 0, 0 }, { below, 0, 0 } }, { up, up } }, "1 0" },
        { "at the threshold", { { { 0, 0, 0 }, { t, 0, 0 } }, { up, up } }, "0 1" },
        { "normal at the threshold", { { { 0, 0, 0 }, { 0, 0, 0 } }, { up, { 0, t, 1 } } }, "0 1" },
        // Nearness is not passed on: 2 is near 1 but not near 0.
        { "chain", { { { 0, 0, 0 }, { 0.00006f, 0, 0 }, { 0.00012f, 0, 0 } }, { up, up, up } }, "2 0 1" },
        { "minus zero", { { { 0, 0, 0 }, { -0.0f, 0, -0.0f } }, { up, up } }, "1 0" },
        { "not a number", { { { nan, 0, 0 }, { nan, 0, 0 } }, { up, up } }, "0 1" },
        { "infinity", { { { inf, 0, 0 }, { inf, 0, 0 } }, { up, up } }, "0 1" },
        { "largest float", { { { FLT_MAX, -FLT_MAX, 0 }, { FLT_MAX, -FLT_MAX, 0 } }, { up, up } }, "1 0" },
        { "large neighbours", { { { 1e30f, 0, 0 }, { std::nextafter(1e30f, 2e30f), 0, 0 } }, { up, up } }, "0 1" },
    };
    // Both builders must match every row. For "joins the first match" (up, side, up), vertex 2
    // matches vertex 0 before it reaches 1, so 0 and 2 form a ring and 1 stays alone: "2 1 0".
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, rings(by_pairs(c.model))) << c.what;
        EXPECT_EQ(c.expected, rings(fast(c.model))) << c.what;
    }
}

// Many coincident and nearly coincident vertices, in shuffled order, with a
// few normals: the fast build must give the very same rings.
TEST(WeldRings, FastBuildGivesTheRingsOfThePlainRule)
{
    // A fixed seed makes a failing round reproducible.
    std::mt19937 random(7);
    // Zeros dominate, so many vertices coincide exactly, while the other offsets place copies at
    // small distances on both sides.
    const float offsets[] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.00004f, -0.00004f, 0.00009f, 0.0000999f, 0.0001f,
                              0.00011f, 0.0002f, -0.00015f };
    const Vec3 normals[] = { up, up, side, { 0, 0.00005f, 1 }, { 0, 1, 0 } };
    const Vec3 points[] = { { 0, 0, 0 }, { 0.0001f, 0.00015f, 1 }, { 1, -3.5f, 2 }, { 1000, 1e6f, -1e20f },
                            { FLT_MAX, -FLT_MAX, 0 }, { 0.5f, 0.5f, 0.5f } };
    // table binds to an array reference, so sizeof table / sizeof *table is its element count; the
    // modulo picks an entry.
    auto pick = [&random](const auto& table) { return table[random() % (sizeof table / sizeof *table)]; };
    for (int round = 0; round < 20; ++round) {
        Model m;
        // Rounds grow from 200 to 1150 vertices.
        int count = 200 + round * 50;
        for (int i = 0; i < count; ++i) {
            Vec3 p = pick(points);
            m.positions.push_back(Vec3{ p.x + pick(offsets), p.y + pick(offsets), p.z + pick(offsets) });
            m.normals.push_back(pick(normals));
        }
        std::vector<int> expected = by_pairs(m);
        // by_pairs is the reference; ASSERT stops the test at the first round that differs.
        ASSERT_EQ(expected, fast(m)) << "round " << round;
        int joined = 0;
        for (int i = 0; i < count; ++i)
            joined += expected[size_t(i)] != i;
        // Keeps the comparison meaningful: a model of lone vertices would match trivially.
        EXPECT_GT(joined, count / 4) << "the model should repeat many vertices";
    }
}

// A grid model where every position is used by six copies: two normals,
// three texture-coordinate copies each (the way a presorted model repeats
// vertices).
TEST(WeldRings, FastBuildJoinsTheCopiesOfALargeGrid)
{
    // 130 by 130 positions with 6 copies each: 101400 vertices.
    Model m;
    const int side_count = 130;
    for (int y = 0; y < side_count; ++y) {
        for (int x = 0; x < side_count; ++x) {
            for (int copy = 0; copy < 6; ++copy) {
                m.positions.push_back(Vec3{ x * 0.01f, y * 0.01f, 0.5f });
                // Even copies get side and odd copies get up, so copies 0, 2, 4 share one normal
                // and 1, 3, 5 the other.
                m.normals.push_back(copy % 2 ? up : side);
            }
        }
    }
    std::vector<int> rings = fast(m);
    ASSERT_EQ(m.positions.size(), rings.size());
    // Copies 0, 2, 4 and 1, 3, 5 of each position form two rings.
    for (size_t base = 0; base < rings.size(); base += 6) {
        // Worked for base 0: copy 2 joins 0 giving 0→2→0, then copy 4 goes in before 0, giving
        // 0→2→4→0.
        EXPECT_EQ(int(base + 2), rings[base]);
        EXPECT_EQ(int(base + 3), rings[base + 1]);
        EXPECT_EQ(int(base + 4), rings[base + 2]);
        EXPECT_EQ(int(base + 5), rings[base + 3]);
        EXPECT_EQ(int(base), rings[base + 4]);
        EXPECT_EQ(int(base + 1), rings[base + 5]);
        // Stops after the first failing block instead of repeating the failure for all 16900
        // positions.
        if (HasFailure())
            break;
    }
}
