#include "GLWindow.h"

#include "CBoundary.h"
#include "Exception.h"

#include <windows.h>

#include <GL/gl.h>
#include <GL/glu.h>

#include <cstddef>
#include <cstdio>

namespace {

const char class_name[] = "Nimbra-OGL";

// The display-mode record as the system knew it before the panning fields.
const WORD devmode_size = offsetof(DEVMODEA, dmPanningWidth);

// An exception raised in the window procedure waits here until the system
// call that ran the procedure has returned; it must not unwind through
// the system's frames.
CBoundary callback_boundary;

struct Viewport {
    int x, y, width, height;
};

// Largest centred 4:3 area of a client area. A height of 0 counts as 1.
Viewport letterbox(int width, int height)
{
    const float four_thirds = 4.0f / 3.0f;
    int h = height == 0 ? 1 : height;
    int w = width;
    double ratio = static_cast<double>(w) / h;
    Viewport area = { 0, 0, w, h };
    if (ratio > four_thirds) {
        area.width = static_cast<int>(h * static_cast<double>(four_thirds));
        area.x = (w - area.width) / 2;
    } else if (ratio < four_thirds) {
        area.height = static_cast<int>(w * 0.75);
        area.y = (h - area.height) / 2;
    }
    return area;
}

void set_viewport(int x, int y, int width, int height)
{
    Viewport area = letterbox(width, height);
    glViewport(x + area.x, y + area.y, area.width, area.height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // An empty area (a minimised window) keeps the show's own aspect.
    double aspect = 4.0 / 3.0;
    if (area.width > 0 && area.height > 0)
        aspect = static_cast<double>(area.width) / area.height;
    gluPerspective(53.0, aspect, 1.0, 500.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

LRESULT handle_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_CLOSE:
        PostQuitMessage(0);
        return 0;
    case WM_KEYUP:
        if (wparam == VK_ESCAPE)
            PostQuitMessage(0);
        return 0;
    case WM_SIZE:
        // Sent while the window is made, before the context exists.
        if (wglGetCurrentContext())
            set_viewport(0, 0, LOWORD(lparam), HIWORD(lparam));
        return 0;
    case WM_SYSCOMMAND:
        if (wparam == SC_SCREENSAVE || wparam == SC_MONITORPOWER)
            return 0;
        break;
    default:
        break;
    }
    return DefWindowProcA(hwnd, message, wparam, lparam);
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    LRESULT result = 0;
    if (!callback_boundary.guard([&] { result = handle_message(hwnd, message, wparam, lparam); }))
        return 0;
    return result;
}

// The mode's own record, as the system filled it. Only enumeration
// numbers are modes: the negative ones name the current and stored modes.
DEVMODEA listed_mode(int number)
{
    DEVMODEA mode = {};
    mode.dmSize = devmode_size;
    mode.dmDriverExtra = 0;
    if (number < 0 || !EnumDisplaySettingsA(nullptr, static_cast<DWORD>(number), &mode)) {
        char message[64];
        std::snprintf(message, sizeof message, "Display mode %d does not exist.", number);
        throw new FatalException(message);
    }
    return mode;
}

DEVMODEA requested_mode(int width, int height, int depth)
{
    DEVMODEA mode = {};
    mode.dmSize = devmode_size;
    mode.dmPelsWidth = static_cast<DWORD>(width);
    mode.dmPelsHeight = static_cast<DWORD>(height);
    mode.dmBitsPerPel = static_cast<DWORD>(depth);
    mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
    return mode;
}

PIXELFORMATDESCRIPTOR pixel_format_request(int depth, int zbuffer)
{
    PIXELFORMATDESCRIPTOR request = {};
    request.nSize = sizeof request;
    request.nVersion = 1;
    request.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    request.iPixelType = PFD_TYPE_RGBA;
    // Only the low eight bits fit: a z-buffer of -1 asks for 255 bits,
    // which leaves the depth to the system's choice.
    request.cColorBits = static_cast<BYTE>(depth & 0xff);
    request.cDepthBits = static_cast<BYTE>(zbuffer & 0xff);
    request.cStencilBits = 8;
    request.iLayerType = PFD_MAIN_PLANE;
    return request;
}

// No icon, cursor, background brush or menu: the show draws everything.
bool register_window_class(HINSTANCE instance)
{
    WNDCLASSA window_class = {};
    window_class.style = CS_HREDRAW | CS_VREDRAW | CS_OWNDC;
    window_class.lpfnWndProc = window_proc;
    window_class.hInstance = instance;
    window_class.lpszClassName = class_name;
    return RegisterClassA(&window_class) != 0;
}

// Throws what the window procedure caught while the system ran it.
void rethrow_from_callback()
{
    callback_boundary.rethrow();
}

} // namespace

GLWindow::FormatChooser GLWindow::choose_pixel_format = GLWindow::system_pixel_format;

int GLWindow::system_pixel_format(HDC device, const PIXELFORMATDESCRIPTOR* request)
{
    return ChoosePixelFormat(device, request);
}

GLWindow::GLWindow(const char* title, int xres, int yres, int depth, bool fullscreen, int zbuffer,
                   int visual_id)
    : hdc(nullptr), hglrc(nullptr), hwnd(nullptr), hinstance(nullptr), fullscreen(fullscreen), x(0), y(0),
      width(xres), height(yres), depth(depth), zbuffer(zbuffer), quit(false), display_changed(false),
      cursor_hidden(false), class_registered(false)
{
    try {
        build(title, visual_id);
    } catch (...) {
        // The display, the cursor and every handle go back before the
        // error is reported.
        release();
        throw;
    }
}

void GLWindow::build(const char* title, int visual_id)
{
    open_window(title, visual_id);
    make_context();
    ShowWindow(static_cast<HWND>(hwnd), SW_SHOW);
    SetForegroundWindow(static_cast<HWND>(hwnd));
    SetFocus(static_cast<HWND>(hwnd));
    rethrow_from_callback();
    SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS);
    // The system may have cut the window to the screen: the viewport
    // follows the client area the window really got.
    RECT client;
    if (!GetClientRect(static_cast<HWND>(hwnd), &client))
        client = { 0, 0, width, height };
    resize(0, 0, client.right, client.bottom);
}

// The class, the display mode (full screen) and the window.
void GLWindow::open_window(const char* title, int visual_id)
{
    DEVMODEA mode = requested_mode(width, height, depth);
    if (visual_id != -1) {
        mode = listed_mode(visual_id);
        width = static_cast<int>(mode.dmPelsWidth);
        height = static_cast<int>(mode.dmPelsHeight);
        depth = static_cast<int>(mode.dmBitsPerPel);
    }
    RECT rectangle = { 0, 0, width, height };

    HINSTANCE instance = GetModuleHandleA(nullptr);
    hinstance = instance;
    if (!register_window_class(instance))
        throw new FatalException("Couldn't register Window Class");
    class_registered = true;

    DWORD ex_style = WS_EX_APPWINDOW | WS_EX_WINDOWEDGE;
    DWORD style = WS_OVERLAPPEDWINDOW;
    if (fullscreen) {
        display_changed = ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN) == DISP_CHANGE_SUCCESSFUL;
        rethrow_from_callback();
        if (!display_changed)
            throw new FatalException("Couldn't set requested screen mode.");
        ShowCursor(FALSE);
        cursor_hidden = true;
        ex_style = WS_EX_APPWINDOW;
        style = WS_POPUP;
    }
    AdjustWindowRectEx(&rectangle, style, FALSE, ex_style);

    HWND window = CreateWindowExA(ex_style, class_name, title, style | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
                                  rectangle.right - rectangle.left, rectangle.bottom - rectangle.top, nullptr,
                                  nullptr, instance, nullptr);
    hwnd = window;
    rethrow_from_callback();
    if (!window)
        throw new FatalException("Could not change screenmode");
}

void GLWindow::make_context()
{
    HDC device = GetDC(static_cast<HWND>(hwnd));
    if (!device)
        throw new FatalException("Couldn't get the window's device context.");
    hdc = device;
    PIXELFORMATDESCRIPTOR request = pixel_format_request(depth, zbuffer);
    int format = choose_pixel_format(device, &request);
    if (format == 0)
        throw new FatalException("Could not find a usable pixelformat");
    if (!SetPixelFormat(device, format, &request))
        throw new FatalException("Couldn't set the pixel format.");
    HGLRC context = wglCreateContext(device);
    if (!context)
        throw new FatalException("Couldn't create an OpenGL rendering context.");
    hglrc = context;
    if (!wglMakeCurrent(device, context))
        throw new FatalException("Couldn't make the OpenGL rendering context current.");
}

// Every step tolerates what an unfinished constructor left behind.
void GLWindow::release()
{
    if (display_changed) {
        ChangeDisplaySettingsA(nullptr, 0);
        display_changed = false;
    }
    if (cursor_hidden) {
        ShowCursor(TRUE);
        cursor_hidden = false;
    }
    if (hglrc) {
        wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(static_cast<HGLRC>(hglrc));
        hglrc = nullptr;
    }
    if (hdc && ReleaseDC(static_cast<HWND>(hwnd), static_cast<HDC>(hdc)))
        hdc = nullptr;
    if (hwnd && DestroyWindow(static_cast<HWND>(hwnd)))
        hwnd = nullptr;
    if (class_registered) {
        UnregisterClassA(class_name, static_cast<HINSTANCE>(hinstance));
        class_registered = false;
    }
    // Nothing is left to report to: whatever the procedure caught while
    // the window went away is dropped.
    try {
        rethrow_from_callback();
    } catch (...) {
    }
}

GLWindow::~GLWindow()
{
    release();
}

void GLWindow::resize(int x, int y, int width, int height)
{
    set_viewport(x, y, width, height);
}

void GLWindow::swap_buffers()
{
    MSG message;
    if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            quit = true;
        } else {
            TranslateMessage(&message);
            DispatchMessageA(&message);
            rethrow_from_callback();
        }
    }
    SwapBuffers(static_cast<HDC>(hdc));
}
