/*
 * Exercises GLWindow on live X servers: window creation and its X attributes, drawing into the
 * back buffer, the centred 4:3 viewport and its projection, resizes coming from the server, input
 * that asks to quit, and constructors that fail. GLWindowTest opens a second connection, other,
 * that acts as another client. It reads the window's attributes, sends resizes and client messages
 * and fakes input with XTest, while pump_until lets the window process what arrives. XorgTest
 * applies the same pattern to an Xorg server with the video-mode extension to test full-screen
 * mode switches and grabs, and restores the starting mode in TearDown.
 */
#include "EnvOverride.h"
#include "Exception.h"
#include "GLWindow.h"

// Before the X headers, whose macros (None, Bool, ...) clash with its names.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/xf86vmode.h>
#include <X11/keysym.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Deleter for Connection, so the other client's display is closed when the fixture goes away.
struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using Connection = std::unique_ptr<Display, DisplayCloser>;

struct Rect {
    int x, y, width, height;
};

// Equality and printing let gtest compare Rect values and show both sides on a mismatch.
bool operator==(const Rect& a, const Rect& b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

std::ostream& operator<<(std::ostream& out, const Rect& r)
{
    return out << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}

// The current GL viewport in window pixels, with the origin at the bottom-left corner.
Rect viewport()
{
    GLint v[4];
    glGetIntegerv(GL_VIEWPORT, v);
    return {v[0], v[1], v[2], v[3]};
}

struct Pixel {
    unsigned char r, g, b;
};

// Reads one pixel of the back buffer, where drawing lands before a swap. Coordinates count from
// the bottom-left, and the alpha byte is read and dropped.
Pixel back_pixel(int x, int y)
{
    unsigned char rgba[4] = {};
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return {rgba[0], rgba[1], rgba[2]};
}

bool is_black(Pixel p)
{
    return p.r == 0 && p.g == 0 && p.b == 0;
}

bool is_white(Pixel p)
{
    return p.r == 255 && p.g == 255 && p.b == 255;
}

// Black everywhere, then white over exactly the viewport.
void draw_white_viewport()
{
    // The clear covers the whole window whatever the viewport is, while the quad drawn with
    // identity matrices maps onto the viewport only; the difference between the two is the black
    // bars.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glColor3f(1, 1, 1);
    glBegin(GL_QUADS);
    glVertex2f(-1, -1);
    glVertex2f(1, -1);
    glVertex2f(1, 1);
    glVertex2f(-1, 1);
    glEnd();
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    // Waits for the drawing to complete before any pixel is read back.
    glFinish();
}

// The letterbox seen in pixels: white inside `inside`, black just outside.
void expect_letterbox_pixels(const Rect& inside, int window_width, int window_height)
{
    draw_white_viewport();
    // For {80, 0, 640, 480}, mid_x is 400 and mid_y is 240; columns 80 and 719 must be white, and
    // columns 79 and 720 black.
    int mid_y = inside.y + inside.height / 2;
    int mid_x = inside.x + inside.width / 2;
    EXPECT_TRUE(is_white(back_pixel(inside.x, mid_y)));
    EXPECT_TRUE(is_white(back_pixel(inside.x + inside.width - 1, mid_y)));
    EXPECT_TRUE(is_white(back_pixel(mid_x, inside.y)));
    EXPECT_TRUE(is_white(back_pixel(mid_x, inside.y + inside.height - 1)));
    // A bar is checked only on the sides where one exists: with x at 0 there is no left bar, and
    // column -1 lies outside the window.
    if (inside.x > 0) {
        EXPECT_TRUE(is_black(back_pixel(inside.x - 1, mid_y)));
        EXPECT_TRUE(is_black(back_pixel(0, mid_y)));
    }
    if (inside.x + inside.width < window_width) {
        EXPECT_TRUE(is_black(back_pixel(inside.x + inside.width, mid_y)));
        EXPECT_TRUE(is_black(back_pixel(window_width - 1, mid_y)));
    }
    if (inside.y > 0) {
        EXPECT_TRUE(is_black(back_pixel(mid_x, inside.y - 1)));
        EXPECT_TRUE(is_black(back_pixel(mid_x, 0)));
    }
    if (inside.y + inside.height < window_height) {
        EXPECT_TRUE(is_black(back_pixel(mid_x, inside.y + inside.height)));
        EXPECT_TRUE(is_black(back_pixel(mid_x, window_height - 1)));
    }
}

// Pumps the window's events until done() holds or five seconds pass.
bool pump_until(GLWindow& window, const std::function<bool()>& done)
{
    // Sleeps 5 ms between polls, so events that arrive late still get through before the deadline.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        window.pump_events();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Runs the action and returns the text of the exception it throws. The FatalException handler
// comes first and returns the bare message. Any other Exception gets a 'not fatal: ' prefix, so a
// test expecting the bare text fails when the exception is of the wrong kind.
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

// Counts the top-level windows on the default screen. A window left behind by a failed
// construction would raise this count.
int root_child_count(Display* display)
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    if (children)
        XFree(children);
    return static_cast<int>(count);
}

// The id of a GL visual that is not double-buffered, or 0.
VisualID single_buffered_visual(Display* display)
{
    // Only the screen mask is set, so every visual of the default screen is listed.
    XVisualInfo pattern = {};
    pattern.screen = DefaultScreen(display);
    int count = 0;
    XVisualInfo* list = XGetVisualInfo(display, VisualScreenMask, &pattern, &count);
    VisualID found = 0;
    for (int i = 0; i < count && !found; i++) {
        int gl = 0;
        // Starts at 1 so that a visual whose query fails is not taken as single-buffered.
        int doublebuffer = 1;
        if (glXGetConfig(display, &list[i], GLX_USE_GL, &gl) == 0 && gl &&
            glXGetConfig(display, &list[i], GLX_DOUBLEBUFFER, &doublebuffer) == 0 && !doublebuffer)
            found = list[i].visualid;
    }
    if (list)
        XFree(list);
    return found;
}

// A double-buffered GL visual of depth 32 (alpha visual), or 0.
VisualID depth32_visual(Display* display)
{
    XVisualInfo pattern = {};
    pattern.screen = DefaultScreen(display);
    pattern.depth = 32;
    int count = 0;
    XVisualInfo* list = XGetVisualInfo(display, VisualScreenMask | VisualDepthMask, &pattern, &count);
    VisualID found = 0;
    for (int i = 0; i < count && !found; i++) {
        // Starts at 0 so that a failed query is not taken as double-buffered.
        int doublebuffer = 0;
        if (glXGetConfig(display, &list[i], GLX_DOUBLEBUFFER, &doublebuffer) == 0 && doublebuffer)
            found = list[i].visualid;
    }
    if (list)
        XFree(list);
    return found;
}

// Only this function's address matters. It is installed before the failing constructions so the
// test can see whether GLWindow restored the handler it found.
int error_handler_marker(Display*, XErrorEvent*)
{
    return 0;
}

// A second connection to the Xvfb display, as another client would have.
class GLWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Asserts instead of skipping: these tests need an X display.
        ASSERT_NE(nullptr, std::getenv("DISPLAY")) << "run under tests/env/with-servers.sh";
        other.reset(XOpenDisplay(nullptr));
        ASSERT_NE(nullptr, other.get());
    }

    Atom atom(const char* name) { return XInternAtom(other.get(), name, False); }

    // Builds a client message in the form WM_PROTOCOLS uses: format 32, the protocol atom in l[0]
    // and a timestamp in l[1].
    void send_client_message(GLWindow& window, Atom message_type, Atom protocol)
    {
        XEvent event = {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window.window_id();
        event.xclient.message_type = message_type;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(protocol);
        event.xclient.data.l[1] = CurrentTime;
        // With an empty event mask, the server delivers the event to the client that created the
        // window, here GLWindow's own connection.
        XSendEvent(other.get(), window.window_id(), False, NoEventMask, &event);
        // Waits until the server has processed the request, so the event is already queued for the
        // window.
        XSync(other.get(), False);
    }

    // A resize sent after an event arrives after it: once the window has
    // seen the new size, it has also handled the event before it.
    void resize_and_wait(GLWindow& window, int width, int height)
    {
        XResizeWindow(other.get(), window.window_id(), width, height);
        XSync(other.get(), False);
        ASSERT_TRUE(pump_until(window, [&] { return window.width == width && window.height == height; }));
    }

    Connection other;
};

TEST_F(GLWindowTest, WindowedOpensNamedManagedWindowWithCloseProtocol)
{
    // Interning with only_if_exists False creates the atom if needed, before the window is made.
    Atom wm_delete_window = atom("WM_DELETE_WINDOW");
    GLWindow window("Show title", 640, 480, 16, false, 16, -1);

    EXPECT_EQ(0, window.x);
    EXPECT_EQ(0, window.y);
    EXPECT_EQ(640, window.width);
    EXPECT_EQ(480, window.height);
    EXPECT_EQ(24, window.depth);
    EXPECT_EQ(16, window.zbuffer);
    EXPECT_FALSE(window.fullscreen);
    EXPECT_FALSE(window.quit_requested());
    EXPECT_NE(nullptr, glXGetCurrentContext());
    // 640x480 is already 4:3, so the viewport fills the window.
    EXPECT_EQ((Rect{0, 0, 640, 480}), viewport());

    Window id = window.window_id();
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(other.get(), id, &attributes));
    EXPECT_FALSE(attributes.override_redirect);
    EXPECT_EQ(IsViewable, attributes.map_state);
    // all_event_masks is the union over every client; other selects no input on this window, so
    // the value is exactly the window's own mask.
    EXPECT_EQ(KeyPressMask | ButtonPressMask | StructureNotifyMask, attributes.all_event_masks);

    char* name = nullptr;
    ASSERT_TRUE(XFetchName(other.get(), id, &name));
    EXPECT_STREQ("Show title", name);
    XFree(name);
    char* icon_name = nullptr;
    ASSERT_TRUE(XGetIconName(other.get(), id, &icon_name));
    EXPECT_STREQ("Show title", icon_name);
    XFree(icon_name);

    Atom* protocols = nullptr;
    int count = 0;
    // Exactly one protocol, the close request, is registered.
    ASSERT_TRUE(XGetWMProtocols(other.get(), id, &protocols, &count));
    ASSERT_EQ(1, count);
    EXPECT_EQ(wm_delete_window, protocols[0]);
    XFree(protocols);
}

TEST_F(GLWindowTest, RendersIntoTheBackBufferAndSwaps)
{
    GLWindow window("render", 640, 480, 24, false, 24, -1);
    // Each channel is scaled by 255: 0.2 gives 51, 0.4 gives 102 and 0.6 gives 153. The corners
    // and the centre are checked.
    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    for (auto [x, y] : {std::pair{0, 0}, std::pair{320, 240}, std::pair{639, 479}}) {
        Pixel p = back_pixel(x, y);
        EXPECT_EQ(51, p.r);
        EXPECT_EQ(102, p.g);
        EXPECT_EQ(153, p.b);
    }
    GLint depth_bits = 0;
    GLint stencil_bits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depth_bits);
    glGetIntegerv(GL_STENCIL_BITS, &stencil_bits);
    // With 24 as the zbuffer argument, the context must have at least 24 depth bits and some
    // stencil bits.
    EXPECT_GE(depth_bits, 24);
    EXPECT_GE(stencil_bits, 4);
    window.swap_buffers();
    // No call so far, the swap included, has left a GL error.
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

TEST_F(GLWindowTest, LetterboxKeepsTheLargestCentredFourByThreeArea)
{
    GLWindow window("letterbox", 320, 240, 24, false, 16, -1);
    struct Case {
        int x, y, width, height;
        Rect expected;
    };
    // The viewport takes the largest 4:3 area and centres it. 1920x1080 gives 1440 columns at x
    // (1920 - 1440) / 2 = 240, 1280x1024 gives 960 rows at y 32, and 1366x768 gives 1024 columns
    // at x 171. A zero or negative size becomes a centred 1x1 area: 100x0 puts it at x (100 - 1) /
    // 2 = 49. The window origin is added, so 10 + 240 gives 250.
    const Case cases[] = {
        {0, 0, 1920, 1080, {240, 0, 1440, 1080}},
        {0, 0, 1366, 768, {171, 0, 1024, 768}},
        {0, 0, 1280, 1024, {0, 32, 1280, 960}},
        {0, 0, 640, 480, {0, 0, 640, 480}},
        {0, 0, 800, 600, {0, 0, 800, 600}},
        {0, 0, 1024, 768, {0, 0, 1024, 768}},
        {0, 0, 800, 480, {80, 0, 640, 480}},
        {0, 0, 100, 0, {49, 0, 1, 1}},
        {0, 0, 0, 0, {0, 0, 1, 1}},
        {0, 0, 1, 1, {0, 0, 1, 1}},
        {0, 0, -5, 300, {0, 149, 1, 1}},
        {10, 20, 800, 600, {10, 20, 800, 600}},
        {10, 20, 1920, 1080, {250, 20, 1440, 1080}},
    };
    for (const Case& c : cases) {
        window.resize(c.x, c.y, c.width, c.height);
        EXPECT_EQ(c.expected, viewport()) << c.width << "x" << c.height << " at " << c.x << "," << c.y;

        // Projection: 53 degrees vertically, aspect of the viewport.
        GLdouble projection[16];
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        // Perspective entries for a 53 degree field: element 5 is cot(26.5°), element 0 is that
        // value divided by the aspect, and element 10 is -(far + near) / (far - near), which
        // equals -501/499 for near 1 and far 500.
        double f = 1.0 / std::tan(53.0 / 2.0 * 3.14159265358979323846 / 180.0);
        double aspect = static_cast<double>(c.expected.width) / c.expected.height;
        EXPECT_NEAR(f, projection[5], 1e-6);
        EXPECT_NEAR(f / aspect, projection[0], 1e-6);
        EXPECT_NEAR(-501.0 / 499.0, projection[10], 1e-6);

        GLint mode = 0;
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        EXPECT_EQ(GL_MODELVIEW, mode);
        GLdouble modelview[16];
        glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
        // In column-major order, indices 0, 5, 10 and 15 (i % 5 == 0) form the diagonal, so the
        // modelview matrix must be the identity.
        for (int i = 0; i < 16; i++)
            EXPECT_EQ(i % 5 == 0 ? 1.0 : 0.0, modelview[i]);
    }
}

TEST_F(GLWindowTest, WideWindowShowsBlackBarsBesideTheViewport)
{
    GLWindow window("wide", 800, 480, 24, false, 16, -1);
    // 800x480 holds 640x480, which leaves bars of 80 columns on each side.
    ASSERT_EQ((Rect{80, 0, 640, 480}), viewport());
    expect_letterbox_pixels({80, 0, 640, 480}, 800, 480);
}

TEST_F(GLWindowTest, NewSizeFromTheServerRedoesTheViewport)
{
    GLWindow window("resized", 640, 480, 24, false, 16, -1);
    resize_and_wait(window, 800, 480);
    EXPECT_EQ((Rect{80, 0, 640, 480}), viewport());
    // Mesa's software rasteriser takes the new size at the next swap, as
    // the frame loop's next frame would.
    window.swap_buffers();
    expect_letterbox_pixels({80, 0, 640, 480}, 800, 480);

    resize_and_wait(window, 640, 600);
    // 640x600 holds 480 rows, which leaves 60 rows above and below.
    EXPECT_EQ((Rect{0, 60, 640, 480}), viewport());
    window.swap_buffers();
    expect_letterbox_pixels({0, 60, 640, 480}, 640, 600);

    // A move reports the same size again: nothing to redo.
    glViewport(1, 2, 3, 4);
    XMoveWindow(other.get(), window.window_id(), 5, 5);
    resize_and_wait(window, 640, 601);
    EXPECT_EQ((Rect{0, 60, 640, 480}), viewport());
    EXPECT_FALSE(window.quit_requested());
}

TEST_F(GLWindowTest, EscapeMouseButtonsAndCloseRequestQuit)
{
    Display* d = other.get();
    Atom wm_protocols = atom("WM_PROTOCOLS");
    Atom wm_delete_window = atom("WM_DELETE_WINDOW");
    Atom wm_take_focus = atom("WM_TAKE_FOCUS");
    // Fakes a press and release; key events go to the window with input focus.
    auto key = [d](KeySym sym) {
        KeyCode code = XKeysymToKeycode(d, sym);
        XTestFakeKeyEvent(d, code, True, CurrentTime);
        XTestFakeKeyEvent(d, code, False, CurrentTime);
    };
    auto button = [d](unsigned int number) {
        XTestFakeButtonEvent(d, number, True, CurrentTime);
        XTestFakeButtonEvent(d, number, False, CurrentTime);
    };
    struct Case {
        const char* what;
        std::function<void(GLWindow&)> send;
        bool quits;
    };
    const Case cases[] = {
        {"Escape", [&](GLWindow&) { key(XK_Escape); }, true},
        {"letter key", [&](GLWindow&) { key(XK_a); }, false},
        {"Return", [&](GLWindow&) { key(XK_Return); }, false},
        {"button 1", [&](GLWindow&) { button(1); }, true},
        {"button 3", [&](GLWindow&) { button(3); }, true},
        {"close request", [&](GLWindow& w) { send_client_message(w, wm_protocols, wm_delete_window); }, true},
        {"other protocol", [&](GLWindow& w) { send_client_message(w, wm_protocols, wm_take_focus); }, false},
    };
    int dummy_event = 0;
    int dummy_error = 0;
    int major = 0;
    int minor = 0;
    // The XTest extension is required for the faked input.
    ASSERT_TRUE(XTestQueryExtension(d, &dummy_event, &dummy_error, &major, &minor));

    for (const Case& c : cases) {
        // Each case gets a new window, so the result reflects only that case's input.
        GLWindow window("input", 640, 480, 24, false, 16, -1);
        // Puts the pointer at (100, 100), inside the window at the origin, so button events reach
        // it. Focus is set so key events reach it too, and XSync applies both before the input is
        // sent.
        XTestFakeMotionEvent(d, DefaultScreen(d), 100, 100, CurrentTime);
        XSetInputFocus(d, window.window_id(), RevertToPointerRoot, CurrentTime);
        XSync(d, False);
        c.send(window);
        // The resize follows the input, so once the window has its new size it has already handled
        // that input.
        resize_and_wait(window, 700, 500);
        EXPECT_EQ(c.quits, window.quit_requested()) << c.what;
    }
}

TEST_F(GLWindowTest, FailuresThrowAndLeaveTheDisplayAsItWas)
{
    // Xvfb must offer a GL visual without double buffering.
    VisualID single = single_buffered_visual(other.get());
    ASSERT_NE(0u, single);
    struct Case {
        bool fullscreen;
        int zbuffer;
        int visual_id;
        const char* message;
    };
    // Full screen with a single-buffered visual reports the mode failure, not the visual one.
    // 0x7ffffff0 names no visual on the server.
    const Case cases[] = {
        // Xvfb has no video-mode extension.
        {true, 16, -1, "Couldn't set requested screen mode."},
        {false, 16, 0x7ffffff0, "Couldn't get selected visual!"},
        {false, -1, static_cast<int>(single), "Couldn't get selected visual!"},
        {true, -1, static_cast<int>(single), "Couldn't set requested screen mode."},
        {false, 32, -1, "Couldn't get double-buffered visual"},
    };
    // Waits for earlier requests to finish before counting windows.
    XSync(other.get(), False);
    int children = root_child_count(other.get());
    // Keeps the handler in place before the test so it can be put back at the end.
    XErrorHandler before = XSetErrorHandler(error_handler_marker);
    for (const Case& c : cases) {
        // Failures must print nothing to stderr; the capture lets the test check that.
        testing::internal::CaptureStderr();
        std::string message = message_of([&] {
            GLWindow window("fail", 640, 480, 24, c.fullscreen, c.zbuffer, c.visual_id);
        });
        std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.message, message) << "visual " << c.visual_id;
        EXPECT_EQ("", printed) << c.message;
        EXPECT_EQ(children, root_child_count(other.get())) << c.message;
        // XSetErrorHandler returns the previous handler, so installing the marker again reveals
        // what GLWindow left installed, and that must be the marker.
        EXPECT_EQ(error_handler_marker, XSetErrorHandler(error_handler_marker)) << c.message;
    }
    XSetErrorHandler(before);
}

TEST_F(GLWindowTest, DisplayThatCannotBeOpenedIsReported)
{
    // EnvOverride sets DISPLAY for this scope only; no server answers on :9999, and the message
    // quotes the name.
    EnvOverride display("DISPLAY", ":9999");
    EXPECT_EQ("Couldn't open X display \":9999\".",
              message_of([] { GLWindow window("x", 640, 480, 24, false, 16, -1); }));
}

TEST_F(GLWindowTest, IndirectContextIsRefused)
{
    // Makes Mesa hand out indirect contexts; the constructor must refuse them and leave no window
    // behind.
    EnvOverride indirect("LIBGL_ALWAYS_INDIRECT", "1");
    int children = root_child_count(other.get());
    EXPECT_EQ("No direct rendering (hardware acceleration) available!",
              message_of([] { GLWindow window("x", 640, 480, 24, false, 16, -1); }));
    EXPECT_EQ(children, root_child_count(other.get()));
}

// Full screen needs the video-mode extension: Xorg with the dummy driver.
// Its display is also one where nothing has interned WM_DELETE_WINDOW yet.
class XorgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* name = std::getenv("DEMO_TEST_XORG_DISPLAY");
        if (!name)
            GTEST_SKIP() << "DEMO_TEST_XORG_DISPLAY not set (no Xorg dummy server)";
        // DISPLAY is pointed at the Xorg server, so GLWindow connects there too.
        display.reset(new EnvOverride("DISPLAY", name));
        other.reset(XOpenDisplay(name));
        ASSERT_NE(nullptr, other.get());
        // Remembers the mode at start so TearDown can restore it.
        initial = current_size();
    }

    void TearDown() override
    {
        // Restores the mode only when it was read at start; current_size returns {0, 0} when the
        // query fails.
        if (other && initial.first > 0)
            switch_to(initial);
    }

    std::pair<int, int> current_size()
    {
        int dotclock = 0;
        XF86VidModeModeLine line = {};
        // The mode line's private data is allocated by Xlib and freed when present.
        if (!XF86VidModeGetModeLine(other.get(), DefaultScreen(other.get()), &dotclock, &line))
            return {0, 0};
        if (line.privsize > 0)
            XFree(line.c_private);
        return {line.hdisplay, line.vdisplay};
    }

    std::vector<std::pair<int, int>> mode_list()
    {
        int count = 0;
        XF86VidModeModeInfo** list = nullptr;
        std::vector<std::pair<int, int>> sizes;
        if (!XF86VidModeGetAllModeLines(other.get(), DefaultScreen(other.get()), &count, &list))
            return sizes;
        for (int i = 0; i < count; i++)
            sizes.emplace_back(list[i]->hdisplay, list[i]->vdisplay);
        XFree(list);
        return sizes;
    }

    // A starting mode that is not entry 0 of the list, so that restoring
    // entry 0 instead of the mode in use would show.
    std::pair<int, int> later_mode_other_than(std::pair<int, int> requested)
    {
        std::vector<std::pair<int, int>> sizes = mode_list();
        // Starts at index 1 and skips both the requested size and entry 0's size. With the list
        // 1024x768, 640x480, 800x600 and 640x480 requested, it returns 800x600.
        for (size_t i = 1; i < sizes.size(); i++) {
            if (sizes[i] != requested && sizes[i] != sizes[0])
                return sizes[i];
        }
        ADD_FAILURE() << "the server lists too few modes";
        return {0, 0};
    }

    void switch_to(std::pair<int, int> size)
    {
        int count = 0;
        XF86VidModeModeInfo** list = nullptr;
        ASSERT_TRUE(XF86VidModeGetAllModeLines(other.get(), DefaultScreen(other.get()), &count, &list));
        // Keeps the last matching entry. With no match nothing is switched, and the assertion on
        // current_size then fails.
        int index = -1;
        for (int i = 0; i < count; i++) {
            if (list[i]->hdisplay == size.first && list[i]->vdisplay == size.second)
                index = i;
        }
        if (index >= 0)
            XF86VidModeSwitchToMode(other.get(), DefaultScreen(other.get()), list[index]);
        XFree(list);
        XSync(other.get(), False);
        ASSERT_EQ(size, current_size());
    }

    bool keyboard_grabbed_elsewhere()
    {
        // Tries to grab from the other client: AlreadyGrabbed means some other client holds the
        // grab. Releasing at once and syncing leaves no grab of our own behind.
        int result = XGrabKeyboard(other.get(), DefaultRootWindow(other.get()), False, GrabModeAsync,
                                   GrabModeAsync, CurrentTime);
        XUngrabKeyboard(other.get(), CurrentTime);
        XSync(other.get(), False);
        return result == AlreadyGrabbed;
    }

    bool pointer_grabbed_elsewhere()
    {
        int result = XGrabPointer(other.get(), DefaultRootWindow(other.get()), False, ButtonPressMask,
                                  GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
        XUngrabPointer(other.get(), CurrentTime);
        XSync(other.get(), False);
        return result == AlreadyGrabbed;
    }

    std::unique_ptr<EnvOverride> display;
    Connection other;
    std::pair<int, int> initial{0, 0};
};

TEST_F(XorgTest, FullScreenSwitchesGrabsAndRestoresTheModeInUse)
{
    // Starting in neither 640x480 nor entry 0 means a restore to the wrong mode would show up.
    std::pair<int, int> start = later_mode_other_than({640, 480});
    switch_to(start);
    {
        // Asking for 640x480 full screen switches the server to that mode.
        GLWindow window("full", 640, 480, 24, true, 16, -1);
        EXPECT_EQ(std::make_pair(640, 480), current_size());
        EXPECT_EQ(640, window.width);
        EXPECT_EQ(480, window.height);
        EXPECT_TRUE(window.fullscreen);

        XWindowAttributes attributes;
        ASSERT_TRUE(XGetWindowAttributes(other.get(), window.window_id(), &attributes));
        // Full screen means an override-redirect window at the origin with no name set.
        EXPECT_TRUE(attributes.override_redirect);
        EXPECT_EQ(0, attributes.x);
        EXPECT_EQ(0, attributes.y);
        EXPECT_EQ(640, attributes.width);
        EXPECT_EQ(480, attributes.height);
        char* name = nullptr;
        EXPECT_FALSE(XFetchName(other.get(), window.window_id(), &name));

        // While the window exists, it holds both the keyboard and the pointer grab.
        EXPECT_TRUE(keyboard_grabbed_elsewhere());
        EXPECT_TRUE(pointer_grabbed_elsewhere());

        EXPECT_EQ((Rect{0, 0, 640, 480}), viewport());
        glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        Pixel p = back_pixel(320, 240);
        EXPECT_EQ(0, p.r);
        EXPECT_EQ(255, p.g);
        EXPECT_EQ(0, p.b);
        window.swap_buffers();
    }
    // Destroying the window restores the mode that was in use and releases both grabs.
    EXPECT_EQ(start, current_size());
    EXPECT_FALSE(keyboard_grabbed_elsewhere());
    EXPECT_FALSE(pointer_grabbed_elsewhere());
}

TEST_F(XorgTest, FullScreenInTheModeInUseAndInASmallMode)
{
    switch_to({1024, 768});
    {
        GLWindow window("same", 1024, 768, 24, true, 16, -1);
        EXPECT_EQ(std::make_pair(1024, 768), current_size());
        EXPECT_EQ(1024, window.width);
    }
    EXPECT_EQ(std::make_pair(1024, 768), current_size());

    switch_to({1600, 1200});
    {
        GLWindow window("small", 320, 200, 24, true, 16, -1);
        EXPECT_EQ(std::make_pair(320, 200), current_size());
        // At 200 rows, 4:3 gives 266 columns (266.67 truncated), at x (320 - 266) / 2 = 27.
        EXPECT_EQ((Rect{27, 0, 266, 200}), viewport());
    }
    EXPECT_EQ(std::make_pair(1600, 1200), current_size());
}

TEST_F(XorgTest, FullScreenFailuresLeaveModeAndGrabsAsTheyWere)
{
    std::pair<int, int> start = later_mode_other_than({640, 480});
    switch_to(start);
    VisualID single = single_buffered_visual(other.get());
    // A double-buffered visual of depth 32 is needed for the BadMatch case.
    VisualID alpha = depth32_visual(other.get());
    ASSERT_NE(0u, single);
    ASSERT_NE(0u, alpha);
    struct Case {
        int xres, yres, visual_id;
        const char* message;
    };
    const Case cases[] = {
        {1920, 1080, -1, "Couldn't set requested screen mode."},
        {640, 480, static_cast<int>(single), "Couldn't get selected visual!"},
        // A full-screen window of another depth than the root needs a
        // border pixel: the server answers BadMatch after the mode switch.
        {640, 480, static_cast<int>(alpha), "X error while opening the window: BadMatch"},
    };
    int children = root_child_count(other.get());
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        std::string message = message_of([&] { GLWindow window("fail", c.xres, c.yres, 24, true, -1, c.visual_id); });
        std::string printed = testing::internal::GetCapturedStderr();
        // A prefix check: any message that starts with the expected text passes.
        EXPECT_EQ(0u, message.rfind(c.message, 0)) << message;
        EXPECT_EQ("", printed) << c.message;
        // The mode, the grabs and the window count must all be as they were before the attempt.
        EXPECT_EQ(start, current_size()) << c.message;
        EXPECT_FALSE(keyboard_grabbed_elsewhere()) << c.message;
        EXPECT_FALSE(pointer_grabbed_elsewhere()) << c.message;
        EXPECT_EQ(children, root_child_count(other.get())) << c.message;
    }
}

// The close request counts only through an atom that existed when the
// window was made: no protocol is registered, and a client message naming
// the atom interned afterwards does not quit.
TEST_F(XorgTest, WithoutTheCloseAtomTheCloseRequestIsIgnored)
{
    // With only_if_exists True, None means the atom does not exist yet; otherwise this test cannot
    // hold.
    if (XInternAtom(other.get(), "WM_DELETE_WINDOW", True) != None)
        GTEST_SKIP() << "WM_DELETE_WINDOW already exists on this server";
    GLWindow window("no atom", 640, 480, 24, false, 16, -1);
    Atom* protocols = nullptr;
    int count = 0;
    // No protocols are registered when the atom did not exist at creation.
    XGetWMProtocols(other.get(), window.window_id(), &protocols, &count);
    EXPECT_EQ(0, count);
    if (protocols)
        XFree(protocols);

    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window.window_id();
    event.xclient.message_type = XInternAtom(other.get(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    // Interning here creates the atom only after the window was made.
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(other.get(), "WM_DELETE_WINDOW", False));
    XSendEvent(other.get(), window.window_id(), False, NoEventMask, &event);
    // The resize after the client message makes sure it has been handled once the new width
    // arrives.
    XResizeWindow(other.get(), window.window_id(), 700, 500);
    XSync(other.get(), False);
    ASSERT_TRUE(pump_until(window, [&] { return window.width == 700; }));
    EXPECT_FALSE(window.quit_requested());
}

} // namespace
