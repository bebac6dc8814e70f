#include "CameraHandler.h"

#include "GLHeaders.h"
#include "ParamMap.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace {

const double pi = 3.14159265358979323846;

float dot(const float a[3], const float b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

float largest_magnitude(const float eye[3][3])
{
    float m = 0;
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 3; ++c)
            m = std::fmax(m, std::fabs(eye[i][c]));
    return m;
}

// The samples are floats: even on a straight path their second difference
// is rounding noise, of the size of an ulp of the positions plus the
// rounding of the progress times the speed. Normalising that noise would
// bank the camera at random, so anything within a generous bound of it
// counts as no acceleration.
bool within_rounding_noise(const float eye[3][3], const float acceleration[3], const float velocity[3], float p)
{
    double speed = std::sqrt(double(dot(velocity, velocity)));
    double noise = 32.0 * FLT_EPSILON * (double(largest_magnitude(eye)) + speed * (std::fabs(double(p)) + 0.02));
    // The acceleration is the second difference times 100 * 100.
    double size = std::sqrt(double(dot(acceleration, acceleration)));
    return !(size > noise * 10000.0);
}

} // namespace

CameraHandler::CameraHandler(Demo* demo, const char* title, const char* element, ParamMap* attributes)
    : Event(demo, title, element, attributes, "x:y:z:lx:ly:lz:zrot"), gravity(attributes->get_float("gravity"))
{
    layer = -60;
}

void CameraHandler::eye_samples(float p, float eye[3][3])
{
    const float at[3] = { p, p + 0.01f, p + 0.02f };
    for (int i = 0; i < 3; ++i) {
        eye[i][0] = value("x", at[i]);
        eye[i][1] = value("y", at[i]);
        eye[i][2] = value("z", at[i]);
    }
}

float CameraHandler::bank_angle(const float eye[3][3], float p, float gravity)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    float v[3], w[3], a[3];
    for (int c = 0; c < 3; ++c) {
        v[c] = (eye[1][c] - eye[0][c]) * 100;
        w[c] = (eye[2][c] - eye[1][c]) * 100;
        a[c] = (w[c] - v[c]) * 100;
    }
    if (within_rounding_noise(eye, a, v, p))
        return nan;
    // v x (0, 1, 0): level and square to the direction of travel.
    float length = std::sqrt(v[2] * v[2] + v[0] * v[0]);
    const float s[3] = { -v[2] / length, 0, v[0] / length };
    float c = dot(a, s) / std::sqrt(dot(a, a) * dot(s, s));
    float k = c / gravity;
    float beta = float(std::atan2(std::sqrt(1.0 - double(k) * k), double(k)) - pi / 2);
    if (beta != beta)
        return nan;
    return s[0] >= 0 ? -std::fabs(beta) : std::fabs(beta);
}

void CameraHandler::frame(float progress)
{
    float eye[3][3];
    eye_samples(progress, eye);
    float beta = bank_angle(eye, progress, gravity);
    float lx = value("lx", progress);
    float ly = value("ly", progress);
    float lz = value("lz", progress);

    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    double up[3] = { 0, 1, 0 };
    if (beta > -pi && beta < pi) {
        up[0] = std::sin(beta);
        up[1] = std::cos(beta);
    }
    const float* e = eye[0];
    gluLookAt(e[0], e[1], e[2], lx, ly, lz, up[0], up[1], up[2]);
    // Roll about the line of sight through the eye.
    glTranslatef(e[0], e[1], e[2]);
    glRotatef(value("zrot", progress), lx - e[0], ly - e[1], lz - e[2]);
    glTranslatef(-e[0], -e[1], -e[2]);
}
