#ifndef DEMO_FOGHANDLER_H
#define DEMO_FOGHANDLER_H

#include "Event.h"

// The "fog" element: linear fog, on while the event runs, with its start,
// end and colour from curves.
class FogHandler : public Event {
public:
    FogHandler(Demo* demo, const char* title, const char* element, ParamMap* attributes);
    void start() override;
    void frame(float progress) override;
    void stop() override;
};

#endif
