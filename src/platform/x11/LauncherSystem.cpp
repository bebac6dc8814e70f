/*
 * Passes each launcher query straight to Xlib, the XF86VidMode extension or GLX, adding only null
 * checks before freeing; subclasses override the virtual methods to answer without a server.
 */
#include "LauncherSystem.h"

#include <GL/glx.h>

// The shared default instance, using the real calls.
LauncherSystem LauncherSystem::standard;

bool LauncherSystem::has_mode_extension(Display* display)
{
    int event_base, error_base;
    return XF86VidModeQueryExtension(display, &event_base, &error_base);
}

bool LauncherSystem::get_modes(Display* display, int screen, int* count, XF86VidModeModeInfo*** modes)
{
    return XF86VidModeGetAllModeLines(display, screen, count, modes);
}

void LauncherSystem::free_modes(XF86VidModeModeInfo** modes)
{
    // A null list, as from a failed query, is skipped rather than passed to XFree.
    if (modes)
        XFree(modes);
}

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
