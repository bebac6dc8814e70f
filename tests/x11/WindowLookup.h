#ifndef TEST_WINDOWLOOKUP_H
#define TEST_WINDOWLOOKUP_H

#include "ProgramRun.h"

#include <X11/Xlib.h>

#include <ostream>
#include <string>

// The first window below root (at any depth) whose name is title; 0 when
// there is none.
Window find_window(Display* display, Window root, const std::string& title);

// A connection to the test display, closed on every path; X errors (the
// player's window going away while it is looked at) are ignored while it
// is open.
class Watch {
public:
    Watch();
    ~Watch();
    Display* display;
    int (*previous)(Display*, XErrorEvent*);

private:
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
};

// What a window manager sends when the viewer closes the window.
void send_close_request(Display* display, Window window);

// The window named title once it is viewable, while run is running; 0
// when it has not come within tries times 50 ms.
Window wait_for_window(Display* display, const std::string& title, ProgramRun& run, int tries = 200);

// A connection to the named display (null: $DISPLAY), closed on every path.
class Connection {
public:
    explicit Connection(const std::string& name) : display(XOpenDisplay(name.c_str())) {}
    explicit Connection(const char* name) : display(XOpenDisplay(name)) {}
    ~Connection()
    {
        if (display)
            XCloseDisplay(display);
    }
    Display* display;

private:
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
};

struct Size {
    int width, height;
    bool operator==(const Size& other) const { return width == other.width && height == other.height; }
};

std::ostream& operator<<(std::ostream& out, const Size& size);

// The video mode the display's default screen is in.
Size current_mode(Display* display);

#endif
