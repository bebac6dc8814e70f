#ifndef DEMO_LIGHTHANDLER_H
#define DEMO_LIGHTHANDLER_H

#include "Event.h"

// The "light" (directional) and "poslight" (positional) elements: one GL
// light, on while the event runs, its colours, place and attenuation from
// curves.
class LightHandler : public Event {
public:
    LightHandler(Demo* demo, const char* title, const char* element, ParamMap* attributes);
    void start() override;
    void frame(float progress) override;
    void stop() override;

    bool positional;
    // GL_LIGHT0 + num, or -1 when num names no light this GL has: such a
    // light makes no GL call at all, since GL_LIGHT0 + num would name some
    // other capability.
    int gl_light;
};

#endif
