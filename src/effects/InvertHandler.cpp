/*
 * Draws one quad over the whole view whose blending moves each colour towards its inverse as far
 * as the alpha curve says.
 */
#include "InvertHandler.h"

#include "GLHeaders.h"

InvertHandler::InvertHandler(Demo* demo, const char* title, const char* element, ParamMap* attributes)
    : Event(demo, title, element, attributes, "alpha")
{
}

void InvertHandler::frame(float progress)
{
    float a = value("alpha", progress);
    if (a <= 0)
        return;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, 1, 0, 1, 0, 1);

    // new = a * (1 - d) + d * (1 - a) for each channel of the old colour d.
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_SRC_COLOR);
    // Example: a = 0.5 and d = 0.2 give 0.5 * 0.8 + 0.2 * 0.5 = 0.5; a = 1 gives 1 - d.
    glColor4f(a, a, a, 1);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    // With texturing off the quad's colour is just (a, a, a).
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    glVertex2f(0, 0);
    glVertex2f(0, 1);
    glVertex2f(1, 1);
    glVertex2f(1, 0);
    glEnd();

    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}
