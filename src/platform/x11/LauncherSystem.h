#ifndef DEMO_LAUNCHERSYSTEM_H
#define DEMO_LAUNCHERSYSTEM_H

#include <X11/Xlib.h>
#include <X11/Xutil.h>

// What the launcher asks the system besides GTK: the screen's GLX visuals
// and whether a sound device can be opened. Tests give visual lists and
// device paths that no real server or machine has.
class LauncherSystem {
public:
    virtual ~LauncherSystem() {}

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
