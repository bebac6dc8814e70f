/*
 * Drives one GL light chosen by num: enabled at start, disabled at stop, and given ambient,
 * diffuse, specular, place and attenuation from fifteen curves every frame. The element name
 * decides whether the light is positional or directional.
 */
#include "LightHandler.h"

#include "GLHeaders.h"
#include "ParamMap.h"

#include <cstring>

LightHandler::LightHandler(Demo* demo, const char* title, const char* element, ParamMap* attributes)
    : Event(demo, title, element, attributes,
            "ambr:ambg:ambb:difr:difg:difb:specr:specg:specb:x:y:z:catt:latt:qatt"),
      positional(std::strcmp(element, "poslight") == 0), gl_light(-1)
{
    int num = attributes->get_int("num");
    layer = -50;
    GLint max_lights = 0;
    glGetIntegerv(GL_MAX_LIGHTS, &max_lights);
    // Example: num 8 on a GL with 8 lights leaves gl_light at -1.
    if (num >= 0 && num < max_lights)
        gl_light = GL_LIGHT0 + num;
    const GLfloat no_ambient[] = { 0, 0, 0, 1 };
    // The global ambient light of the whole context is set to black whenever a light is built.
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, no_ambient);
}

void LightHandler::start()
{
    if (gl_light >= 0)
        glEnable(GLenum(gl_light));
}

void LightHandler::stop()
{
    if (gl_light >= 0)
        glDisable(GLenum(gl_light));
}

void LightHandler::frame(float progress)
{
    const char* names[] = { "ambr", "ambg", "ambb", "difr", "difg", "difb", "specr", "specg",
                            "specb", "x", "y", "z", "catt", "latt", "qatt" };
    float v[15];
    // The curves are read even for a light that makes no GL call.
    for (int i = 0; i < 15; ++i)
        v[i] = value(names[i], progress);
    if (gl_light < 0)
        return;
    GLenum light = GLenum(gl_light);
    const GLfloat ambient[] = { v[0], v[1], v[2], 1 };
    const GLfloat diffuse[] = { v[3], v[4], v[5], 1 };
    const GLfloat specular[] = { v[6], v[7], v[8], 1 };
    // w = 0 makes the position a direction.
    const GLfloat position[] = { v[9], v[10], v[11], positional ? 1.0f : 0.0f };
    glLightfv(light, GL_AMBIENT, ambient);
    glLightfv(light, GL_DIFFUSE, diffuse);
    glLightfv(light, GL_SPECULAR, specular);
    // GL transforms the position by the model-view matrix current at this call.
    glLightfv(light, GL_POSITION, position);
    glLightf(light, GL_CONSTANT_ATTENUATION, v[12]);
    glLightf(light, GL_LINEAR_ATTENUATION, v[13]);
    glLightf(light, GL_QUADRATIC_ATTENUATION, v[14]);
}
