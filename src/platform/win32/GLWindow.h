#ifndef DEMO_GLWINDOW_H
#define DEMO_GLWINDOW_H

struct HDC__;
struct tagPIXELFORMATDESCRIPTOR;

// The show's OpenGL window (Win32 and WGL): full screen in a changed display
// mode, or a window on the desktop; letterboxed 4:3 viewport. Owns the
// window and the GL context for the whole show. The window procedure turns
// the release of Escape and the close request into the quit message.
class GLWindow {
public:
    // visual_id: a display-mode number as EnumDisplaySettingsA counts them
    // (its size and colour depth replace xres, yres and depth); -1 when not
    // given.
    GLWindow(const char* title, int xres, int yres, int depth, bool fullscreen, int zbuffer,
             int visual_id);
    ~GLWindow();

    // Largest centred 4:3 area of the size, and the show's perspective.
    void resize(int x, int y, int width, int height);
    // Takes at most one pending window message, then shows the back buffer.
    void swap_buffers();
    bool quit_requested() const { return quit; }

    // Nothing to do here: swap_buffers takes the window messages.
    void pump_events() {}

    // Win32 handles (HDC, HGLRC, HWND, HINSTANCE), untyped so that the
    // shared code sees no windows.h. Null while not held.
    void* hdc;
    void* hglrc;
    void* hwnd;
    void* hinstance;

    bool fullscreen;
    int x, y;
    // Client size asked for; later size changes do not update it.
    int width, height;
    int depth;
    int zbuffer;
    bool quit;

    // Where the pixel format comes from: the system's choice for the
    // window's request. Tests put their own here.
    typedef int (*FormatChooser)(HDC__* device, const tagPIXELFORMATDESCRIPTOR* request);
    static FormatChooser choose_pixel_format;
    static int system_pixel_format(HDC__* device, const tagPIXELFORMATDESCRIPTOR* request);

private:
    void build(const char* title, int visual_id);
    void open_window(const char* title, int visual_id);
    void make_context();
    void release();

    bool display_changed;
    bool cursor_hidden;
    bool class_registered;

    GLWindow(const GLWindow&) = delete;
    GLWindow& operator=(const GLWindow&) = delete;
};

#endif
