#ifndef TEST_WINDOWLOOKUP_H
#define TEST_WINDOWLOOKUP_H

#include <X11/Xlib.h>

#include <string>

// The first window below root (at any depth) whose name is title; 0 when
// there is none.
Window find_window(Display* display, Window root, const std::string& title);

#endif
