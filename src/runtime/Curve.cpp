/*
 * Keyframe storage and three interpolations over it. Points go through append into the shared
 * arrays; prepare must run before evaluate, turning seconds into progress and sorting them.
 * LinearCurve interpolates neighbours using a cached segment, AutoSplineCurve evaluates cubic
 * Hermite segments built from central-difference tangents, and LineCurve reduces one or two points
 * to a base and a slope.
 */
#include "Curve.h"

#include "Exception.h"

void Curve::append(int limit, float time, float value)
{
    if (count >= limit)
        throw new FatalException("Maximum number of points reached!");
    times[count] = time;
    values[count] = value;
    ++count;
}

void Curve::normalise_and_sort(float start, float length)
{
    // Start 2 and length 4 map times 2, 4 and 6 to 0, 0.5 and 1.
    for (int i = 0; i < count; ++i)
        times[i] = (times[i] - start) / length;
    // Exchange sort, kept as it is: it decides the order of equal times.
    for (int i = 0; i < count; ++i) {
        for (int j = i; j < count; ++j) {
            bool less = times[j] < times[i];
            bool unordered = !(times[j] <= times[i]) && !(times[j] >= times[i]);
            // Swaps when the later time is smaller or either is NaN, moving the value with its
            // time; {2, 1} becomes {1, 2}.
            if (!less && !unordered)
                continue;
            float t = times[i];
            times[i] = times[j];
            times[j] = t;
            float v = values[i];
            values[i] = values[j];
            values[j] = v;
        }
    }
}

float Curve::extend_first(float x) const
{
    // Needs two points: with (0, 0) and (1, 2), x = -0.5 gives -1. NaN x also lands here.
    return values[0] + (x - times[0]) * (values[1] - values[0]) / (times[1] - times[0]);
}

void LinearCurve::add_point(float time, float value)
{
    append(max_points, time, value);
    cursor = 0;
}

void LinearCurve::prepare(float start, float length)
{
    if (count == 0)
        throw new FatalException("No points for linear movement!");
    normalise_and_sort(start, length);
}

float LinearCurve::evaluate(float x)
{
    if (count == 1)
        return values[0];
    if (x < times[0] || x != x)
        return extend_first(x);
    int last = count - 2;
    // Resumes at the cached segment only when x lies past its start, else scans from segment 0; x
    // beyond the last point extrapolates the final segment.
    int i = (cursor >= 0 && cursor <= last && x > times[cursor]) ? cursor : 0;
    while (i < last && !(x <= times[i + 1]))
        ++i;
    // Stores the segment before the one found, so a following x that steps back into it still
    // resumes; i = 0 stores -1, which forces a scan from 0.
    cursor = i - 1;
    return values[i] + (x - times[i]) / (times[i + 1] - times[i]) * (values[i + 1] - values[i]);
}

void AutoSplineCurve::add_point(float time, float value)
{
    append(max_spline_points, time, value);
}

void AutoSplineCurve::prepare(float start, float length)
{
    if (count == 0)
        throw new FatalException("No points for auto spline!");
    normalise_and_sort(start, length);
    int n = count;
    if (n < 2)
        return;
    for (int i = 1; i <= n - 2; ++i)
        tangents[i] = (values[i + 1] - values[i - 1]) / (times[i + 1] - times[i - 1]);
    // Both ends share one tangent, as if the last point led back to the first.
    float rise = (values[1] - values[0]) + (values[n - 1] - values[n - 2]);
    float run = (times[1] - times[0]) + (times[n - 1] - times[n - 2]);
    // Central differences inside: times 0, 0.5, 1 with values 0, 1, 0 give tangents[1] = 0, and
    // for the ends rise 1 + (-1) over run 1 gives 0.
    tangents[0] = tangents[n - 1] = rise / run;
}

float AutoSplineCurve::evaluate(float x)
{
    int n = count;
    if (n == 1)
        return values[0];
    if (x < times[0] || x != x)
        return extend_first(x);
    for (int i = 0; i <= n - 2; ++i) {
        if (!(times[i] <= x && x <= times[i + 1]))
            continue;
        float d = times[i + 1] - times[i];
        float s = (x - times[i]) / d;
        float p0 = values[i];
        float p1 = values[i + 1];
        // Tangents are per unit of progress; scaling by d fits them to s in 0..1, so s = 0 yields
        // p0 and s = 1 yields p1.
        float m0 = tangents[i] * d;
        float m1 = tangents[i + 1] * d;
        return p0 + m0 * s + (3 * (p1 - p0) - 2 * m0 - m1) * s * s
            + (2 * (p0 - p1) + m0 + m1) * s * s * s;
    }
    return 0;
}

void LineCurve::add_point(float time, float value)
{
    append(max_points, time, value);
}

void LineCurve::prepare(float, float)
{
    if (count != 1 && count != 2)
        throw new FatalException("Need exactly two points for line movement!");
    base = values[0];
    // Times are ignored: values 3 and 7 give 3 + 4x, so 5 at x = 0.5; a single point gives a
    // constant.
    slope = count == 2 ? values[1] - values[0] : 0;
}
