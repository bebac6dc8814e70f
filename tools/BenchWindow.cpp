/*
 * Opens the default X display and picks a double-buffered RGBA visual with at least 16 depth bits.
 * It then creates a window of the given size with its own colormap and makes a new GLX context
 * current on it, returning false if any step fails.
 */
#include "BenchWindow.h"

#include <GL/glx.h>
#include <X11/Xlib.h>

bool open_bench_window(int width, int height)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    int attributes[] = { GLX_RGBA, GLX_DOUBLEBUFFER, GLX_DEPTH_SIZE, 16, None };
    XVisualInfo* visual = glXChooseVisual(display, DefaultScreen(display), attributes);
    if (!visual)
        return false;
    Window root = RootWindow(display, visual->screen);
    XSetWindowAttributes settings = {};
    settings.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
    Window window = XCreateWindow(display, root, 0, 0, unsigned(width), unsigned(height), 0, visual->depth,
                                  InputOutput, visual->visual, CWColormap, &settings);
    // Null shares no display lists with another context, and True asks for direct rendering.
    GLXContext context = glXCreateContext(display, visual, nullptr, True);
    return context && glXMakeCurrent(display, window, context);
}
