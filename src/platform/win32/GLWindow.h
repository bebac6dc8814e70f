#ifndef DEMO_GLWINDOW_H
#define DEMO_GLWINDOW_H

// The show's OpenGL window (Win32 and WGL): full screen in a switched video
// mode, or a managed window; letterboxed 4:3 viewport. Owns the
// window and the GL context for the whole show. Win32 types stay inside
// GLWindow.cpp so that the shared runtime sees no platform header.
class GLWindow {
public:
    // visual_id: a display-mode number; -1 when not given.
    GLWindow(const char* title, int xres, int yres, int depth, bool fullscreen, int zbuffer,
             int visual_id);
    ~GLWindow();

    void resize(int x, int y, int width, int height);
    void swap_buffers();
    bool quit_requested() const { return quit; }

    // Nothing to do here: swap_buffers takes one pending window message.
    void pump_events() {}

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
