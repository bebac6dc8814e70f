/*
 * Exercises GLWindow against the system's own window manager and OpenGL. It covers window
 * creation, the pixel-format request, the 4:3 letterboxed viewport and projection set on WM_SIZE,
 * which messages end the show, how swap_buffers takes queued messages, display-mode handling, and
 * cleanup when construction throws. The WGLWindow fixture empties the thread's queue before each
 * test, dropping any leftover WM_QUIT. After each test it restores the system pixel-format
 * chooser, because tests may swap in note_request. Messages are sent straight to the window
 * handle, and a quit is observed only through quit_requested after swap_buffers.
 */
#include "Exception.h"
#include "GLExtensions.h"
#include "GLWindow.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <GL/gl.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct Rect {
    int x, y, width, height;
};

// Equality and printing let EXPECT_EQ compare Rects and show both sides on failure.
bool operator==(const Rect& a, const Rect& b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

std::ostream& operator<<(std::ostream& out, const Rect& r)
{
    return out << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}

// Reads GL_VIEWPORT of whatever context is current, so a GLWindow must exist when it is called.
Rect viewport()
{
    GLint v[4] = {};
    glGetIntegerv(GL_VIEWPORT, v);
    return { v[0], v[1], v[2], v[3] };
}

HWND handle(const GLWindow& window)
{
    return static_cast<HWND>(window.hwnd);
}

// Turns a thrown exception pointer into text. A FatalException gives its bare message, and another
// Exception gets a "not fatal: " prefix. So a test expecting the bare message also checks that the
// throw was fatal, and "(nothing thrown)" marks a call that succeeded.
std::string message_of(const std::function<void()>& action)
{
    try {
        action();
    } catch (FatalException* e) {
        return e->get_message();
    } catch (Exception* e) {
        return std::string("not fatal: ") + e->get_message();
    }
    return "(nothing thrown)";
}

// Swaps until the window has taken the quit message; the number of swaps
// that took, or -1 when it has not come within the limit.
int swaps_until_quit(GLWindow& window, int limit)
{
    // Counting starts at 1, so the result is the number of swaps: a quit seen on the third swap
    // returns 3.
    for (int i = 1; i <= limit; ++i) {
        window.swap_buffers();
        if (window.quit_requested())
            return i;
    }
    return -1;
}

// Lets the window take what creating it queued, so that a test's own
// messages are the only ones left.
void settle(GLWindow& window)
{
    // PM_NOREMOVE only looks, leaving each message for swap_buffers to take; it stops when the
    // queue is empty or after 100 swaps.
    MSG message;
    for (int i = 0; i < 100 && PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE); ++i)
        window.swap_buffers();
}

// The pixel-format requests the windows made, passed on to the system.
std::vector<PIXELFORMATDESCRIPTOR> requests;

// Has the same shape as GLWindow::choose_pixel_format. It records a copy of each request and still
// hands it to the system, so the window gets a real format.
int note_request(HDC device, const PIXELFORMATDESCRIPTOR* request)
{
    requests.push_back(*request);
    return GLWindow::system_pixel_format(device, request);
}

// Tests use this to confirm the class was unregistered after the window is destroyed or its
// construction fails.
bool class_registered()
{
    WNDCLASSA info;
    return GetClassInfoA(GetModuleHandleA(nullptr), "Nimbra-OGL", &info) != 0;
}

bool cursor_showing()
{
    CURSORINFO info = {};
    info.cbSize = sizeof info;
    GetCursorInfo(&info);
    return (info.flags & CURSOR_SHOWING) != 0;
}

// Every test starts with an empty queue and no quit message left over.
class WGLWindow : public ::testing::Test {
protected:
    // WM_QUIT is skipped rather than dispatched, so a quit left by an earlier test cannot end this
    // one; everything else is translated and dispatched as usual.
    void SetUp() override
    {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT)
                continue;
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }

    // Restores the chooser even after a failed test, so note_request never reaches another test.
    void TearDown() override { GLWindow::choose_pixel_format = GLWindow::system_pixel_format; }
};

} // namespace

TEST_F(WGLWindow, WindowedOpensItsClassWithTheContextCurrent)
{
    HWND hwnd = nullptr;
    {
        // The inner block destroys the window before the last three checks, which need the window
        // gone, the class unregistered and no context current.
        GLWindow window("Show title", 320, 240, 32, false, 16, -1);
        hwnd = handle(window);
        ASSERT_TRUE(IsWindow(hwnd));

        char name[64] = {};
        GetClassNameA(hwnd, name, sizeof name);
        EXPECT_STREQ("Nimbra-OGL", name);
        EXPECT_EQ(static_cast<DWORD>(CS_HREDRAW | CS_VREDRAW | CS_OWNDC), GetClassLongA(hwnd, GCL_STYLE));
        DWORD style = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE));
        DWORD wanted = WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_VISIBLE;
        EXPECT_EQ(wanted, style & wanted);
        EXPECT_EQ(0u, style & WS_POPUP);
        DWORD ex_style = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_EXSTYLE));
        EXPECT_EQ(static_cast<DWORD>(WS_EX_APPWINDOW | WS_EX_WINDOWEDGE),
                  ex_style & (WS_EX_APPWINDOW | WS_EX_WINDOWEDGE));
        char title[64] = {};
        GetWindowTextA(hwnd, title, sizeof title);
        EXPECT_STREQ("Show title", title);

        // The outer corner at the screen's origin, the client area the size asked for.
        RECT outer;
        GetWindowRect(hwnd, &outer);
        EXPECT_EQ(0, outer.left);
        EXPECT_EQ(0, outer.top);
        RECT client;
        GetClientRect(hwnd, &client);
        EXPECT_EQ(320, client.right);
        EXPECT_EQ(240, client.bottom);

        EXPECT_EQ(0, window.x);
        EXPECT_EQ(0, window.y);
        EXPECT_EQ(320, window.width);
        EXPECT_EQ(240, window.height);
        EXPECT_EQ(32, window.depth);
        EXPECT_EQ(16, window.zbuffer);
        EXPECT_FALSE(window.fullscreen);
        EXPECT_FALSE(window.quit_requested());
        EXPECT_EQ(GetModuleHandleA(nullptr), window.hinstance);
        EXPECT_EQ(window.hglrc, static_cast<void*>(wglGetCurrentContext()));
        EXPECT_EQ(window.hdc, static_cast<void*>(wglGetCurrentDC()));
        EXPECT_EQ(hwnd, GetFocus());
        // Creating the window raises the whole process to high priority.
        EXPECT_EQ(static_cast<DWORD>(HIGH_PRIORITY_CLASS), GetPriorityClass(GetCurrentProcess()));
        // 320x240 is already 4:3, so the viewport fills the client area with no bars.
        EXPECT_EQ((Rect{ 0, 0, 320, 240 }), viewport());
    }
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(class_registered());
    EXPECT_EQ(nullptr, wglGetCurrentContext());
}

TEST_F(WGLWindow, ContextDrawsDoubleBufferedWithDepthAndStencil)
{
    // requested_depth_bits is what the request must carry, and least_depth_bits is the least the
    // chosen format must give.
    struct Case {
        int zbuffer;
        int requested_depth_bits;
        int least_depth_bits;
    };
    // -1 (not given) asks for 255 bits: the system picks its deepest.
    const Case cases[] = { { 16, 16, 16 }, { 24, 24, 24 }, { -1, 255, 16 } };
    GLWindow::choose_pixel_format = note_request;
    for (const Case& c : cases) {
        requests.clear();
        GLWindow window("format", 64, 48, 32, false, c.zbuffer, -1);
        // Exactly one request per window: the format is chosen once.
        ASSERT_EQ(1u, requests.size()) << c.zbuffer;
        const PIXELFORMATDESCRIPTOR& request = requests[0];
        EXPECT_EQ(sizeof request, request.nSize);
        EXPECT_EQ(1, request.nVersion);
        EXPECT_EQ(static_cast<DWORD>(PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER), request.dwFlags);
        EXPECT_EQ(PFD_TYPE_RGBA, request.iPixelType);
        EXPECT_EQ(32, request.cColorBits) << c.zbuffer;
        EXPECT_EQ(c.requested_depth_bits, request.cDepthBits) << c.zbuffer;
        EXPECT_EQ(8, request.cStencilBits);

        HDC hdc = static_cast<HDC>(window.hdc);
        PIXELFORMATDESCRIPTOR format = {};
        ASSERT_NE(0, DescribePixelFormat(hdc, GetPixelFormat(hdc), sizeof format, &format));
        EXPECT_TRUE(format.dwFlags & PFD_DOUBLEBUFFER) << c.zbuffer;
        EXPECT_TRUE(format.dwFlags & PFD_SUPPORT_OPENGL) << c.zbuffer;
        GLint depth_bits = 0;
        GLint stencil_bits = 0;
        glGetIntegerv(GL_DEPTH_BITS, &depth_bits);
        glGetIntegerv(GL_STENCIL_BITS, &stencil_bits);
        EXPECT_GE(depth_bits, c.least_depth_bits) << c.zbuffer;
        EXPECT_GE(stencil_bits, 8) << c.zbuffer;

        // Clearing to 0.2, 0.4, 0.6 reads back as 51, 102, 153, that is 255 times each value.
        // Reading the back buffer before the swap shows the context draws into its own back
        // buffer.
        glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        unsigned char rgba[4] = {};
        glReadBuffer(GL_BACK);
        glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        EXPECT_EQ(51, rgba[0]) << c.zbuffer;
        EXPECT_EQ(102, rgba[1]) << c.zbuffer;
        EXPECT_EQ(153, rgba[2]) << c.zbuffer;
        window.swap_buffers();
        EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
    }
}

TEST_F(WGLWindow, NewClientSizesAreLetterboxedToFourByThree)
{
    GLWindow window("letterbox", 320, 240, 32, false, 16, -1);
    struct Case {
        int width, height;
        Rect expected;
        double aspect;
    };
    // The area is the largest 4:3 rectangle centred in the client size. For 1920x1080 that is 1440
    // wide and (1920 - 1440) / 2 = 240 from the left. For 1366x768 it is 1024 wide at 171, and
    // 1365 gives 341 / 2, truncated to 170. For 1280x1024 the width limits it: 960 high, 32 up.
    // With height 0 read as 1, width 100 gives a 1x1 area at 49.
    const Case cases[] = {
        { 1920, 1080, { 240, 0, 1440, 1080 }, 1440.0 / 1080 },
        { 1366, 768, { 171, 0, 1024, 768 }, 1024.0 / 768 },
        { 1365, 768, { 170, 0, 1024, 768 }, 1024.0 / 768 },
        { 1280, 1024, { 0, 32, 1280, 960 }, 1280.0 / 960 },
        { 640, 480, { 0, 0, 640, 480 }, 640.0 / 480 },
        { 800, 600, { 0, 0, 800, 600 }, 800.0 / 600 },
        { 1024, 768, { 0, 0, 1024, 768 }, 1024.0 / 768 },
        // A height of 0 counts as 1.
        { 100, 0, { 49, 0, 1, 1 }, 1.0 },
        // Minimised, or too small for any 4:3 area: nothing to draw into,
        // and the projection keeps the show's aspect.
        { 0, 0, { 0, 0, 0, 0 }, 4.0 / 3.0 },
        { 1, 0, { 0, 0, 1, 0 }, 4.0 / 3.0 },
    };
    // f is the cotangent of half a 53-degree vertical field of view. It sits at projection[5], and
    // projection[0] is f divided by the aspect. The -501/499 at projection[10] matches a far plane
    // 500 times the near one, for instance near 1 and far 500.
    const double f = 1.0 / std::tan(53.0 / 2.0 * 3.14159265358979323846 / 180.0);
    for (const Case& c : cases) {
        SendMessageA(handle(window), WM_SIZE, SIZE_RESTORED, MAKELPARAM(c.width, c.height));
        EXPECT_EQ(c.expected, viewport()) << c.width << "x" << c.height;

        GLdouble projection[16];
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        EXPECT_NEAR(f, projection[5], 1e-6) << c.width << "x" << c.height;
        EXPECT_NEAR(f / c.aspect, projection[0], 1e-6) << c.width << "x" << c.height;
        EXPECT_NEAR(-501.0 / 499.0, projection[10], 1e-6);
        GLint mode = 0;
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        EXPECT_EQ(GL_MODELVIEW, mode);
        GLdouble modelview[16];
        glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
        // Indices 0, 5, 10 and 15 are the diagonal of the column-major 4x4, so the model-view
        // matrix must be the identity after each resize.
        for (int i = 0; i < 16; i++)
            EXPECT_EQ(i % 5 == 0 ? 1.0 : 0.0, modelview[i]);
    }
    // The size fields keep what was asked for.
    EXPECT_EQ(320, window.width);
    EXPECT_EQ(240, window.height);

    // resize adds its own offset to the letterbox: 240 + 10 = 250 across, 0 + 20 = 20 up.
    window.resize(10, 20, 1920, 1080);
    EXPECT_EQ((Rect{ 250, 20, 1440, 1080 }), viewport());
}

TEST_F(WGLWindow, OnlyEscapesReleaseAndTheCloseRequestEndTheShow)
{
    struct Case {
        const char* name;
        UINT message;
        WPARAM wparam;
    };
    const Case ending[] = {
        { "Escape released", WM_KEYUP, VK_ESCAPE },
        { "close request", WM_CLOSE, 0 },
    };
    for (const Case& c : ending) {
        GLWindow window("input", 64, 48, 32, false, 16, -1);
        settle(window);
        // Sent directly to the window procedure; the quit must then show within 20 swaps.
        SendMessageA(handle(window), c.message, c.wparam, 0);
        EXPECT_NE(-1, swaps_until_quit(window, 20)) << c.name;
        // Closing leaves the window to its destructor.
        EXPECT_TRUE(IsWindow(handle(window))) << c.name;
    }

    const Case other[] = {
        { "Escape pressed", WM_KEYDOWN, VK_ESCAPE },
        { "other key released", WM_KEYUP, 'A' },
        { "mouse button", WM_LBUTTONDOWN, MK_LBUTTON },
        { "focus lost", WM_KILLFOCUS, 0 },
        { "focus regained", WM_SETFOCUS, 0 },
    };
    // One window serves every case, so a quit raised by any of them also fails each case after it.
    GLWindow window("input", 64, 48, 32, false, 16, -1);
    settle(window);
    for (const Case& c : other) {
        SendMessageA(handle(window), c.message, c.wparam, 0);
        EXPECT_EQ(-1, swaps_until_quit(window, 20)) << c.name;
    }
}

namespace {

// The system commands that reached the system's own handling; none of
// them is carried out.
std::vector<WPARAM> commands_seen;

// A thread-local CBT hook sees HCBT_SYSCOMMAND just before default handling carries out a system
// command. Returning 1 cancels the command, so commands_seen lists only what the window passed on,
// and nothing really minimises.
LRESULT CALLBACK stop_system_commands(int code, WPARAM wparam, LPARAM lparam)
{
    if (code != HCBT_SYSCOMMAND)
        return CallNextHookEx(nullptr, code, wparam, lparam);
    commands_seen.push_back(wparam);
    return 1;
}

class CommandHook {
public:
    // Hooks only this thread and clears the record left by earlier use.
    CommandHook() : hook(SetWindowsHookExA(WH_CBT, stop_system_commands, nullptr, GetCurrentThreadId()))
    {
        commands_seen.clear();
    }
    ~CommandHook() { UnhookWindowsHookEx(hook); }
    HHOOK hook;
};

} // namespace

TEST_F(WGLWindow, ScreenSaverAndMonitorPowerOffAreSwallowed)
{
    GLWindow window("saver", 64, 48, 32, false, 16, -1);
    CommandHook hook;
    ASSERT_NE(nullptr, hook.hook);
    // 2 is the monitor power-off value of SC_MONITORPOWER. Each command must return 0 whether the
    // window swallows it or passes it on.
    for (WPARAM command : { WPARAM(SC_SCREENSAVE), WPARAM(SC_MONITORPOWER), WPARAM(SC_MINIMIZE) })
        EXPECT_EQ(0, SendMessageA(handle(window), WM_SYSCOMMAND, command, 2)) << command;
    // Only the other command went on to the system.
    EXPECT_EQ(std::vector<WPARAM>{ SC_MINIMIZE }, commands_seen);
}

TEST_F(WGLWindow, EachSwapTakesAtMostOneMessage)
{
    GLWindow window("pump", 64, 48, 32, false, 16, -1);
    settle(window);
    // Three WM_APP messages come ahead of the quit. If each swap takes at most one message, the
    // first three swaps cannot yet see the quit.
    for (int i = 0; i < 3; ++i)
        PostThreadMessageA(GetCurrentThreadId(), WM_APP, 0, 0);
    PostQuitMessage(0);
    for (int i = 0; i < 3; ++i) {
        window.swap_buffers();
        EXPECT_FALSE(window.quit_requested()) << "after swap " << i + 1;
    }
    EXPECT_NE(-1, swaps_until_quit(window, 10));
}

TEST_F(WGLWindow, AQuitPostedBeforeTheWindowEndsTheShowAtItsFirstSwap)
{
    // The launcher's failure path posts code 1 before the window exists.
    PostQuitMessage(1);
    GLWindow window("early quit", 64, 48, 32, false, 16, -1);
    // The constructor leaves the queued quit alone; only the first swap takes it.
    EXPECT_FALSE(window.quit_requested());
    EXPECT_EQ(1, swaps_until_quit(window, 20));
}

TEST_F(WGLWindow, AModeNumberGivesTheWindowTheModesSizeAndDepth)
{
    DEVMODEA mode = {};
    mode.dmSize = sizeof mode;
    ASSERT_TRUE(EnumDisplaySettingsA(nullptr, 0, &mode));
    // Mode 0 is the first entry EnumDisplaySettings lists. Its size and depth replace the 320, 240
    // and 16 given, while the window stays framed.
    GLWindow window("mode", 320, 240, 16, false, -1, 0);
    EXPECT_EQ(static_cast<int>(mode.dmPelsWidth), window.width);
    EXPECT_EQ(static_cast<int>(mode.dmPelsHeight), window.height);
    EXPECT_EQ(static_cast<int>(mode.dmBitsPerPel), window.depth);
    // A framed window as tall as the screen is cut to the screen.
    RECT client;
    GetClientRect(handle(window), &client);
    EXPECT_EQ(static_cast<LONG>(mode.dmPelsWidth), client.right);
    // The frame and caption take part of the screen height, so the client area comes out shorter
    // than the mode but more than half of it.
    ASSERT_LT(client.bottom, static_cast<LONG>(mode.dmPelsHeight));
    EXPECT_GT(client.bottom, static_cast<LONG>(mode.dmPelsHeight) / 2);
    // The picture fits the client area it got, not the one asked for.
    Rect built = viewport();
    // Sending the client size the window actually got must leave the viewport unchanged.
    SendMessageA(handle(window), WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    EXPECT_EQ(viewport(), built);
}

TEST_F(WGLWindow, ModeNumbersTheDisplayDoesNotListAreRefused)
{
    DEVMODEA mode = {};
    mode.dmSize = sizeof mode;
    int count = 0;
    // count ends one past the last listed index, so count itself is the first missing mode.
    while (EnumDisplaySettingsA(nullptr, static_cast<DWORD>(count), &mode))
        ++count;
    ASSERT_GT(count, 0);
    // Numbers past the list and negatives other than -1 are refused, both windowed and full
    // screen. Each refusal is a fatal exception that leaves no window and no registered class.
    for (int number : { count, count + 1000, -2, -3 }) {
        for (bool fullscreen : { false, true }) {
            std::string expected = "Display mode " + std::to_string(number) + " does not exist.";
            EXPECT_EQ(expected, message_of([&] { GLWindow("refused", 320, 240, 32, fullscreen, -1, number); }));
            EXPECT_EQ(nullptr, FindWindowA("Nimbra-OGL", nullptr));
            EXPECT_FALSE(class_registered());
        }
    }
}

TEST_F(WGLWindow, AScreenModeTheDisplayCannotTakeLeavesEverythingAsItWas)
{
    // 123x45 is not a mode the display takes. The failed change must throw fatally and leave the
    // cursor visible and the class free for the window below.
    ASSERT_TRUE(cursor_showing());
    EXPECT_EQ("Couldn't set requested screen mode.",
              message_of([] { GLWindow("odd size", 123, 45, 32, true, 16, -1); }));
    EXPECT_EQ(nullptr, FindWindowA("Nimbra-OGL", nullptr));
    EXPECT_FALSE(class_registered());
    EXPECT_TRUE(cursor_showing());
    // The class can be registered again.
    GLWindow window("after", 64, 48, 32, false, 16, -1);
    EXPECT_TRUE(IsWindow(handle(window)));
}

TEST_F(WGLWindow, FullScreenCoversTheModeWithAPopupAndHidesTheCursor)
{
    DEVMODEA current = {};
    current.dmSize = sizeof current;
    ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &current));
    int width = static_cast<int>(current.dmPelsWidth);
    int height = static_cast<int>(current.dmPelsHeight);
    {
        // Asks for the current mode, so the change can succeed. The popup then covers exactly the
        // mode's size, and the cursor is hidden until the window is destroyed.
        GLWindow window("full", width, height, static_cast<int>(current.dmBitsPerPel), true, 16, -1);
        EXPECT_TRUE(window.fullscreen);
        DWORD style = static_cast<DWORD>(GetWindowLongA(handle(window), GWL_STYLE));
        EXPECT_TRUE(style & WS_POPUP);
        EXPECT_EQ(0u, style & WS_CAPTION);
        RECT outer;
        GetWindowRect(handle(window), &outer);
        EXPECT_EQ(0, outer.left);
        EXPECT_EQ(0, outer.top);
        EXPECT_EQ(width, outer.right);
        EXPECT_EQ(height, outer.bottom);
        EXPECT_FALSE(cursor_showing());
    }
    EXPECT_TRUE(cursor_showing());
}

TEST_F(WGLWindow, ExtensionFunctionsAreFoundThroughTheContext)
{
    GLWindow window("lookup", 64, 48, 32, false, 16, -1);
    // The window makes a context current first. Unknown names give null from
    // platform_gl_proc_address, but get_proc throws a fatal exception naming the function.
    EXPECT_NE(nullptr, platform_gl_proc_address("glActiveTextureARB"));
    EXPECT_EQ(nullptr, platform_gl_proc_address("glNoSuchFunctionAnywhere"));
    EXPECT_NE(nullptr, get_proc("glMultiTexCoord2fARB"));
    EXPECT_EQ("glNoSuchFunctionEXT: Not found in OpenGL libraries!",
              message_of([] { get_proc("glNoSuchFunctionEXT"); }));
}
