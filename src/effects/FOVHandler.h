#ifndef DEMO_FOVHANDLER_H
#define DEMO_FOVHANDLER_H

#include "Event.h"

// The "fov" element: the vertical field of view of the perspective
// projection, in degrees, from its curve; 53 degrees again when it stops.
class FOVHandler : public Event {
public:
    FOVHandler(Demo* demo, const char* title, const char* element, ParamMap* attributes);
    void frame(float progress) override;
    void stop() override;
};

#endif
