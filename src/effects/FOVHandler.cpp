/*
 * Sets the perspective projection's field of view from the "fov" curve each frame, and back to 53
 * degrees at stop.
 */
#include "FOVHandler.h"

#include "GLHeaders.h"

namespace {

void set_perspective(float degrees)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Aspect 4:3, near plane 1, far plane 500; the model-view matrix is left current.
    gluPerspective(degrees, double(4.0f / 3.0f), 1.0, 500.0);
    glMatrixMode(GL_MODELVIEW);
}

} // namespace

FOVHandler::FOVHandler(Demo* demo, const char* title, const char* element, ParamMap* attributes)
    : Event(demo, title, element, attributes, "fov")
{
    layer = -900;
}

void FOVHandler::frame(float progress)
{
    set_perspective(value("fov", progress));
}

void FOVHandler::stop()
{
    set_perspective(53);
}
