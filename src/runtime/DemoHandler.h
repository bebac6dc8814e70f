#ifndef DEMO_DEMOHANDLER_H
#define DEMO_DEMOHANDLER_H

#include "Event.h"

class GLWindow;

// The "demo" element: owns the show's window and runs the window loop.
class DemoHandler : public Event {
public:
    DemoHandler(Demo* demo, const char* title, const char* element, ParamMap* attributes);
    ~DemoHandler() override;
    void start() override;
    void frame(float progress) override { (void)progress; }
    void stop() override;

    GLWindow* window;
};

#endif
