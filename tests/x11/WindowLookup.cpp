#include "WindowLookup.h"

#include <X11/Xutil.h>

Window find_window(Display* display, Window root, const std::string& title)
{
    Window parent, *children = nullptr;
    unsigned count = 0;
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
        if (!found)
            found = find_window(display, children[i], title);
    }
    if (children)
        XFree(children);
    return found;
}

namespace {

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
