/*
 * Handles the script's "demo" element. The constructor opens the show's window from the element's
 * attributes, and start then runs the frame loop until the handler is stopped or the window asks
 * to quit. Stopping this handler also stops every other active event in the demo.
 */
#include "DemoHandler.h"

#include "Demo.h"
#include "GLHeaders.h"
#include "GLWindow.h"
#include "ParamMap.h"

DemoHandler::DemoHandler(Demo* demo, const char* title, const char* element, ParamMap* attributes)
    : Event(demo, title, element, attributes, nullptr), window(nullptr)
{
    layer = -1000;
    bool fullscreen = attributes->get_bool("fullscreen");
    int xres = attributes->get_int("xres");
    int yres = attributes->get_int("yres");
    // With visual_id, the window is picked by that visual, and depth and zbuffer are passed as -1
    // instead of being read.
    if (attributes->has("visual_id")) {
        window = new GLWindow(this->title, xres, yres, -1, fullscreen, -1, attributes->get_int("visual_id"));
        return;
    }
    int depth = attributes->get_int("depth");
    int zbuffer = attributes->get_int("zbuffer");
    window = new GLWindow(this->title, xres, yres, depth, fullscreen, zbuffer, -1);
}

DemoHandler::~DemoHandler()
{
    // Clears the demo's pointer only when it still names this window, so the demo is not left
    // holding a freed one.
    if (demo && demo->window == window)
        demo->window = nullptr;
    delete window;
}

void DemoHandler::start()
{
    glClearColor(0, 0, 0, 1);
    glShadeModel(GL_SMOOTH);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST);
    glDepthFunc(GL_LESS);
    while (active) {
        window->pump_events();
        demo->run(false);
        if (demo->observer)
            demo->observer->frame_drawn();
        window->swap_buffers();
        if (window->quit_requested())
            stop();
    }
}

void DemoHandler::stop()
{
    // Cleared first so the loop in start ends after its current pass. The loop below skips this
    // handler, so stop is not re-entered.
    active = false;
    for (int i = 0; i < demo->event_count; ++i) {
        Event* event = demo->events[i];
        if (!event || !event->active || event == this)
            continue;
        event->stop();
        event->active = false;
    }
}
