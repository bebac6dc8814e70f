#ifndef DEMO_LAUNCHERSYSTEM_H
#define DEMO_LAUNCHERSYSTEM_H

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/xf86vmode.h>

// What the launcher asks the system besides GTK: the screen's video modes
// and GLX visuals, and whether a sound device can be opened. Tests give
// mode and visual lists and device paths that no real server or machine
// has.
class LauncherSystem {
public:
    virtual ~LauncherSystem() {}

    // XF86VidModeQueryExtension.
    virtual bool has_mode_extension(Display* display);
    // XF86VidModeGetAllModeLines; the list is released with free_modes.
    virtual bool get_modes(Display* display, int screen, int* count, XF86VidModeModeInfo*** modes);
    virtual void free_modes(XF86VidModeModeInfo** modes);
    // XGetVisualInfo; the list is released with free_visuals.
    virtual XVisualInfo* get_visuals(Display* display, long mask, XVisualInfo* pattern, int* count);
    virtual void free_visuals(XVisualInfo* visuals);
    // glXGetConfig: 0 on success.
    virtual int get_config(Display* display, XVisualInfo* visual, int attribute, int* value);

    // Tried in this order; one readable and writable is enough.
    const char* sound_devices[2] = { "/dev/dsp", "/dev/sound/dsp" };

    static LauncherSystem standard;
};

#endif
