/*
 * Finds groups of lit pixels in a grabbed frame by flood fill, giving each group's pixel count,
 * inclusive bounds and centroid, sorted by x. project computes where an eye-space point should
 * land in a 640 x 480 window, so tests can compare that position with a spot found here.
 */
#include "SpotFinder.h"

#include <algorithm>
#include <cmath>

namespace {

bool lit(const FrameGrab& f, int x, int y, int threshold)
{
    unsigned c = f.at(x, y);
    // A pixel is lit if any of the channels in bits 16-23, 8-15 or 0-7 exceeds the threshold.
    return int((c >> 16) & 0xFF) > threshold || int((c >> 8) & 0xFF) > threshold || int(c & 0xFF) > threshold;
}

} // namespace

std::vector<Spot> find_spots(const FrameGrab& f, int threshold)
{
    // A pixel is marked when it is pushed, not when it is popped, so it is counted in exactly one
    // spot and never pushed twice.
    std::vector<char> seen(size_t(f.width) * f.height, 0);
    std::vector<Spot> spots;
    std::vector<std::pair<int, int>> stack;
    for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < f.width; ++x) {
            if (seen[size_t(y) * f.width + x] || !lit(f, x, y, threshold))
                continue;
            Spot s;
            s.left = s.right = x;
            s.top = s.bottom = y;
            double sx = 0, sy = 0;
            // An explicit stack rather than recursion, so large spots cannot exhaust the call
            // stack.
            stack.assign(1, { x, y });
            seen[size_t(y) * f.width + x] = 1;
            while (!stack.empty()) {
                auto [px, py] = stack.back();
                stack.pop_back();
                ++s.pixels;
                // Pixel centres: a lone pixel at (3, 4) has its centre at (3.5, 4.5).
                sx += px + 0.5;
                sy += py + 0.5;
                s.left = std::min(s.left, px);
                s.right = std::max(s.right, px);
                s.top = std::min(s.top, py);
                s.bottom = std::max(s.bottom, py);
                // Four neighbours only, so pixels touching at a corner form separate spots.
                const int dx[] = { 1, -1, 0, 0 }, dy[] = { 0, 0, 1, -1 };
                for (int k = 0; k < 4; ++k) {
                    int nx = px + dx[k], ny = py + dy[k];
                    if (nx < 0 || ny < 0 || nx >= f.width || ny >= f.height)
                        continue;
                    char& mark = seen[size_t(ny) * f.width + nx];
                    if (mark || !lit(f, nx, ny, threshold))
                        continue;
                    mark = 1;
                    stack.push_back({ nx, ny });
                }
            }
            s.x = sx / s.pixels;
            s.y = sy / s.pixels;
            spots.push_back(s);
        }
    }
    // std::sort is not stable, so spots with equal x come in no fixed order.
    std::sort(spots.begin(), spots.end(), [](const Spot& a, const Spot& b) { return a.x < b.x; });
    return spots;
}

WindowPoint project(const double eye[3], double fov_degrees)
{
    const double pi = 3.14159265358979323846;
    // f is the cotangent of half the field of view; 53 degrees gives tan(26.5 deg) of about 0.4986
    // and f of about 2.006.
    double f = 1 / std::tan(fov_degrees / 2 * pi / 180);
    double aspect = double(4.0f / 3.0f);
    // The division by -z projects toward an eye looking down -z; (0, 0, -1) lands at (320, 240). y
    // is flipped because window rows count downward.
    double ndc_x = eye[0] / -eye[2] * f / aspect;
    double ndc_y = eye[1] / -eye[2] * f;
    return { (ndc_x + 1) / 2 * 640, (1 - ndc_y) / 2 * 480 };
}
