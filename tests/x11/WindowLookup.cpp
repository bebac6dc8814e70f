/*
 * Finds X windows by title, waits for one to become viewable, asks a window to close through the
 * window manager protocol, and reads the screen's current video mode size. find_window walks the
 * window tree depth-first and returns the first window whose name matches. wait_for_window polls
 * it until a match is mapped and viewable. Watch opens the default display and, while it exists,
 * swallows X errors, restoring the earlier handler when destroyed.
 */
#include "WindowLookup.h"

#include <X11/Xutil.h>
#include <X11/extensions/xf86vmode.h>

#include <chrono>
#include <thread>

Window find_window(Display* display, Window root, const std::string& title)
{
    Window parent, *children = nullptr;
    unsigned count = 0;
    // XQueryTree overwrites root with the tree's root; a failed query reports no match.
    if (!XQueryTree(display, root, &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name) {
            if (title == name)
                found = children[i];
            XFree(name);
        }
        // Only descend into a child's subtree when the child itself is not the match.
        if (!found)
            found = find_window(display, children[i], title);
    }
    if (children)
        XFree(children);
    return found;
}

namespace {

// Returning 0 ignores the error rather than letting Xlib's default handler exit.
int ignore_x_error(Display*, XErrorEvent*)
{
    return 0;
}

} // namespace

Watch::Watch() : display(XOpenDisplay(nullptr)), previous(XSetErrorHandler(ignore_x_error)) {}

Watch::~Watch()
{
    if (display)
        XCloseDisplay(display);
    XSetErrorHandler(previous);
}

// Polls up to tries times, 50 ms apart, stopping early if the program exits; for example, 20 tries
// wait about one second.
Window wait_for_window(Display* display, const std::string& title, ProgramRun& run, int tries)
{
    for (int i = 0; i < tries && run.running(); ++i) {
        Window w = find_window(display, DefaultRootWindow(display), title);
        if (w) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, w, &attributes) && attributes.map_state == IsViewable)
                return w;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}

void send_close_request(Display* display, Window window)
{
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

std::ostream& operator<<(std::ostream& out, const Size& size)
{
    return out << size.width << "x" << size.height;
}

Size current_mode(Display* display)
{
    int dotclock = 0;
    XF86VidModeModeLine line = {};
    XF86VidModeGetModeLine(display, DefaultScreen(display), &dotclock, &line);
    // The mode line's private data is allocated by the call and must be freed here.
    if (line.privsize > 0)
        XFree(line.c_private);
    return { line.hdisplay, line.vdisplay };
}
