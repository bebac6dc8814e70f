#ifndef DEMO_GLWINDOW_H
#define DEMO_GLWINDOW_H

// The show's OpenGL window (X11 and GLX): full screen in a switched video
// mode, or a managed window; letterboxed 4:3 viewport. Owns the X
// connection and the GL context for the whole show. X types stay inside
// GLWindow.cpp so that the shared runtime sees no platform header.
class GLWindow {
public:
    // visual_id -1: choose a visual from zbuffer; depth is informational.
    GLWindow(const char* title, int xres, int yres, int depth, bool fullscreen, int zbuffer,
             int visual_id);
    ~GLWindow();

    void resize(int x, int y, int width, int height);
    void swap_buffers();
    bool quit_requested() const { return quit; }

    // Reads every pending X event: Escape, a mouse button or the window
    // manager's close request set quit; a new size redoes the viewport.
    void pump_events();

    // The X window id, for tests that send it events.
    unsigned long window_id() const;

    int x, y;
    int width, height;
    int depth;
    int zbuffer;
    bool fullscreen;
    bool quit;

    struct Native;
    Native* native;

private:
    GLWindow(const GLWindow&) = delete;
    GLWindow& operator=(const GLWindow&) = delete;
};

#endif
