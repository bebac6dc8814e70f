#ifndef DEMO_INVERTHANDLER_H
#define DEMO_INVERTHANDLER_H

#include "Event.h"

// The "invert" element: inverts the screen's colours, as strongly as its
// alpha curve says.
class InvertHandler : public Event {
public:
    InvertHandler(Demo* demo, const char* title, const char* element, ParamMap* attributes);
    void frame(float progress) override;
};

#endif
