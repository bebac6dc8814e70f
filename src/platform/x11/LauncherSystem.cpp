#include "LauncherSystem.h"

#include <GL/glx.h>

LauncherSystem LauncherSystem::standard;

XVisualInfo* LauncherSystem::get_visuals(Display* display, long mask, XVisualInfo* pattern, int* count)
{
    return XGetVisualInfo(display, mask, pattern, count);
}

void LauncherSystem::free_visuals(XVisualInfo* visuals)
{
    if (visuals)
        XFree(visuals);
}

int LauncherSystem::get_config(Display* display, XVisualInfo* visual, int attribute, int* value)
{
    return glXGetConfig(display, visual, attribute, value);
}
