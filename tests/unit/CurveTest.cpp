/*
 * Tests the curve kinds LinearCurve, AutoSplineCurve and LineCurve. Points are added with
 * add_point, prepare(start, length) maps their times onto progress, and evaluate reads the value
 * at a progress. The checks cover extrapolation, jumps at equal times, point order after
 * preparation, the cursor kept between evaluations, one-point curves, spline end tangents, point
 * limits, error messages and zero-length effects.
 */
#include "Curve.h"
#include "Exception.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Point {
    float time;
    float value;
};

template <typename Kind>
std::unique_ptr<Kind> prepared(std::vector<Point> points, float start, float end)
{
    std::unique_ptr<Kind> curve(new Kind);
    for (const Point& p : points)
        curve->add_point(p.time, p.value);
    curve->prepare(start, end - start);
    return curve;
}

std::string prepare_error(Curve& curve)
{
    try {
        // Prepares over progress 0..1 and returns the FatalException message, or "nothing thrown".
        curve.prepare(0, 1);
    } catch (FatalException* e) {
        return e->get_message();
    }
    return "nothing thrown";
}

} // namespace

TEST(LinearCurve, MapsTimesOntoProgressAndExtendsItsOnlySegment)
{
    auto curve = prepared<LinearCurve>({ { 0, 0 }, { 4, 8 } }, 2, 10);
    // Times map as (t - start) / length: (0 - 2) / 8 = -0.25 and (4 - 2) / 8 = 0.25. The single
    // segment rises 16 per unit of progress and extends both ways, so progress 0 gives 4, 1 gives
    // 20 and -1 gives -12.
    EXPECT_FLOAT_EQ(-0.25f, curve->times[0]);
    EXPECT_FLOAT_EQ(0.25f, curve->times[1]);
    EXPECT_FLOAT_EQ(4.0f, curve->evaluate(0));
    EXPECT_FLOAT_EQ(20.0f, curve->evaluate(1));
    EXPECT_FLOAT_EQ(-12.0f, curve->evaluate(-1));
    EXPECT_EQ(1, curve->kind());
}

TEST(LinearCurve, EqualTimesMakeAJumpAndTheExchangeSortOrdersThem)
{
    auto jump = prepared<LinearCurve>({ { 0, 0 }, { 0.5f, 1 }, { 0.5f, 5 }, { 1, 6 } }, 0, 1);
    // At exactly the shared time 0.5 the earlier point's value 1 is returned; just after it, the
    // later value 5 applies.
    EXPECT_FLOAT_EQ(1.0f, jump->evaluate(0.5f));
    EXPECT_NEAR(5.0f, jump->evaluate(0.5001f), 0.01f);
    EXPECT_FLOAT_EQ(5.5f, jump->evaluate(0.75f));

    auto sorted = prepared<LinearCurve>({ { 0.5f, 1 }, { 0.5f, 5 }, { 0, 0 } }, 0, 1);
    // After preparation the points are ordered by time, and the two at 0.5 come out in reverse
    // input order. So the value at 0.5 becomes 5.
    EXPECT_EQ((std::vector<float>{ 0, 0.5f, 0.5f }),
              (std::vector<float>{ sorted->times[0], sorted->times[1], sorted->times[2] }));
    EXPECT_EQ((std::vector<float>{ 0, 5, 1 }),
              (std::vector<float>{ sorted->values[0], sorted->values[1], sorted->values[2] }));
    EXPECT_FLOAT_EQ(5.0f, sorted->evaluate(0.5f));
}

TEST(LinearCurve, CursorGivesTheSameValuesInAnyOrder)
{
    std::vector<Point> points;
    for (int i = 0; i <= 20; ++i)
        points.push_back({ float(i), float((i * 7) % 5) });
    auto forward = prepared<LinearCurve>(points, 0, 20);
    auto fresh = prepared<LinearCurve>(points, 0, 20);
    std::vector<float> xs;
    for (int i = -10; i <= 110; ++i)
        xs.push_back(i / 100.0f);
    for (int i = 110; i >= -10; i -= 13)
        xs.push_back(i / 100.0f);
    xs.push_back(0.95f);
    xs.push_back(0.05f);
    for (float x : xs) {
        // fresh has its cursor reset after each call, so every lookup starts from the first
        // segment. forward keeps its cursor across jumps both ways, and the two must agree.
        float expected = fresh->evaluate(x);
        fresh->cursor = 0;
        EXPECT_FLOAT_EQ(expected, forward->evaluate(x)) << x;
    }
}

TEST(Curve, OnePointIsConstant)
{
    auto linear = prepared<LinearCurve>({ { 3, 7 } }, 0, 10);
    auto spline = prepared<AutoSplineCurve>({ { 3, 7 } }, 0, 10);
    auto line = prepared<LineCurve>({ { 3, 7 } }, 0, 10);
    for (float x : { -1.0f, 0.3f, 2.0f }) {
        EXPECT_FLOAT_EQ(7, linear->evaluate(x));
        EXPECT_FLOAT_EQ(7, spline->evaluate(x));
        EXPECT_FLOAT_EQ(7, line->evaluate(x));
    }
}

TEST(AutoSplineCurve, TwoPointsAreAStraightLineThatStopsAtTheLastPoint)
{
    auto spline = prepared<AutoSplineCurve>({ { 0, 2 }, { 1, 4 } }, 0, 1);
    // A two-point spline is a straight line between its points and gives 0 outside them, unlike
    // the linear curve, which extends its segment.
    EXPECT_FLOAT_EQ(0.0f, spline->evaluate(-1));
    EXPECT_FLOAT_EQ(2.0f, spline->evaluate(0));
    EXPECT_FLOAT_EQ(3.0f, spline->evaluate(0.5f));
    EXPECT_FLOAT_EQ(4.0f, spline->evaluate(1));
    EXPECT_FLOAT_EQ(0.0f, spline->evaluate(1.01f));
    EXPECT_EQ(3, spline->kind());
}

TEST(AutoSplineCurve, LeavesAndArrivesWithTheSharedEndTangent)
{
    auto spline = prepared<AutoSplineCurve>({ { 0, 0 }, { 1, 3 }, { 2, 1 }, { 4, 2 } }, 0, 4);
    // tangent = ((3-0) + (2-1)) / (0.25 + 0.5)
    float tangent = 4.0f / 0.75f;
    EXPECT_FLOAT_EQ(tangent, spline->tangents[0]);
    EXPECT_FLOAT_EQ(tangent, spline->tangents[3]);
    float h = 1e-4f;
    // One-sided differences with h = 1e-4 estimate the slopes at progress 0 and 1, and each must
    // match the shared tangent within 0.05.
    EXPECT_NEAR(tangent, (spline->evaluate(h) - spline->evaluate(0)) / h, 0.05f);
    EXPECT_NEAR(tangent, (spline->evaluate(1) - spline->evaluate(1 - h)) / h, 0.05f);
    EXPECT_FLOAT_EQ(3.0f, spline->evaluate(0.25f));
    EXPECT_FLOAT_EQ(1.0f, spline->evaluate(0.5f));
}

TEST(LineCurve, IgnoresTimesAndRunsFromFirstToSecondValue)
{
    // The times are out of order and play no part: the line runs from the first added value, 10,
    // to the second, 20, across progress 0..1.
    auto line = prepared<LineCurve>({ { 3, 10 }, { 1, 20 } }, 0, 10);
    EXPECT_FLOAT_EQ(10, line->evaluate(0));
    EXPECT_FLOAT_EQ(15, line->evaluate(0.5f));
    EXPECT_FLOAT_EQ(20, line->evaluate(1));
    EXPECT_EQ(4, line->kind());
}

TEST(Curve, PreparationAndPointLimitsFailWithTheirMessages)
{
    LinearCurve linear;
    AutoSplineCurve spline;
    LineCurve empty_line, three;
    EXPECT_EQ("No points for linear movement!", prepare_error(linear));
    EXPECT_EQ("No points for auto spline!", prepare_error(spline));
    EXPECT_EQ("Need exactly two points for line movement!", prepare_error(empty_line));
    for (int i = 0; i < 3; ++i)
        three.add_point(float(i), 0);
    EXPECT_EQ("Need exactly two points for line movement!", prepare_error(three));

    // The limits are 4096 points for linear and 256 for spline. One more throws and leaves count
    // at the limit.
    for (int i = 0; i < 4096; ++i)
        linear.add_point(float(i), 0);
    for (int i = 0; i < 256; ++i)
        spline.add_point(float(i), 0);
    for (Curve* full : { static_cast<Curve*>(&linear), static_cast<Curve*>(&spline) }) {
        try {
            full->add_point(0, 0);
            ADD_FAILURE() << "point accepted";
        } catch (FatalException* e) {
            EXPECT_STREQ("Maximum number of points reached!", e->get_message());
        }
    }
    EXPECT_EQ(4096, linear.count);
    EXPECT_EQ(256, spline.count);
}

TEST(Curve, ZeroLengthEffectsDoNotStopTheProgram)
{
    // Start equals end, so prepare gets a length of 0. Each evaluate, NaN included, only has to
    // return, and the linear cursor must stay between -1 and 1.
    auto linear = prepared<LinearCurve>({ { 1, 0 }, { 1, 5 }, { 2, 1 } }, 1, 1);
    auto spline = prepared<AutoSplineCurve>({ { 1, 0 }, { 1, 5 }, { 2, 1 } }, 1, 1);
    for (float x : { 0.0f, 0.5f, 1.0f, NAN }) {
        (void)linear->evaluate(x);
        (void)spline->evaluate(x);
    }
    EXPECT_GE(linear->cursor, -1);
    EXPECT_LE(linear->cursor, 1);
}
