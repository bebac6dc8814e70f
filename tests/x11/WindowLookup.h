#ifndef TEST_WINDOWLOOKUP_H
#define TEST_WINDOWLOOKUP_H

#include <X11/Xlib.h>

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

#endif
