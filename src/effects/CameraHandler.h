#ifndef DEMO_CAMERAHANDLER_H
#define DEMO_CAMERAHANDLER_H

#include "Event.h"

// The "camera" element: a look-at camera whose eye follows x, y, z and
// looks at lx, ly, lz, banking into turns by the eye path's sideways
// acceleration over gravity, then rolled by zrot degrees.
class CameraHandler : public Event {
public:
    CameraHandler(Demo* demo, const char* title, const char* element, ParamMap* attributes);
    void frame(float progress) override;

    // The eye at progress p, p + 0.01 and p + 0.02.
    void eye_samples(float p, float eye[3][3]);
    // The bank angle in radians from three eye samples; not a number when
    // the camera does not bank (no sideways turn, vertical travel, or a
    // turn too sharp for the gravity).
    static float bank_angle(const float eye[3][3], float p, float gravity);

    float gravity;
};

#endif
