#ifndef TEST_SPOTFINDER_H
#define TEST_SPOTFINDER_H

#include "ShowFixture.h"

#include <vector>

// A group of touching lit pixels in a frame.
struct Spot {
    double x = 0, y = 0;  // centre, in pixels from the left and the top
    int pixels = 0;
    int left = 0, top = 0, right = 0, bottom = 0;  // inclusive bounds
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};

// The spots whose pixels have a channel above the threshold, left to right.
std::vector<Spot> find_spots(const FrameGrab& frame, int threshold = 40);

// Where an eye-space point lands in a 640 x 480 window under a perspective
// of the given vertical field of view, aspect 4/3.
struct WindowPoint {
    double x, y;  // pixels from the left and the top
};
WindowPoint project(const double eye[3], double fov_degrees = 53);

#endif
