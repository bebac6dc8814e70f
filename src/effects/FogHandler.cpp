/*
 * Turns on linear fog at start, sets its start, end and colour from curves every frame, and turns
 * fog off at stop.
 */
#include "FogHandler.h"

#include "GLHeaders.h"

FogHandler::FogHandler(Demo* demo, const char* title, const char* element, ParamMap* attributes)
    : Event(demo, title, element, attributes, "start:end:r:g:b:a")
{
}

void FogHandler::start()
{
    glEnable(GL_FOG);
    glHint(GL_FOG_HINT, GL_FASTEST);
    glFogi(GL_FOG_MODE, GL_LINEAR);
}

void FogHandler::frame(float progress)
{
    float r = value("r", progress);
    float g = value("g", progress);
    float b = value("b", progress);
    float a = value("a", progress);
    // Each RGBA channel of the fog colour comes from its own curve.
    const GLfloat colour[] = { r, g, b, a };
    glFogf(GL_FOG_START, value("start", progress));
    glFogf(GL_FOG_END, value("end", progress));
    glFogfv(GL_FOG_COLOR, colour);
}

void FogHandler::stop()
{
    glDisable(GL_FOG);
}
