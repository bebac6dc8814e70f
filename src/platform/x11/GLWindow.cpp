/*
 * Opens the show's X display, picks a video mode and a double-buffered GL visual, creates a direct
 * GLX context and a full-screen or managed window, and tears all of it down again. The constructor
 * opens the connection, then build runs the steps in a fixed order under an ErrorTrap, whose check
 * calls XSync and turns any recorded X error into a thrown FatalException. On any throw, release
 * undoes what exists and the constructor rethrows. The Native record holds every X handle and is
 * shared by all the helpers. After construction, resize sets a letterboxed viewport and
 * projection, pump_events drains X events into quit and size changes, and swap_buffers presents
 * each frame.
 */
#include "GLWindow.h"

#include "Exception.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/xf86vmode.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

// Every X and GLX handle of the window, all starting at zero or null so that release can tell
// which steps of build have run.
struct GLWindow::Native {
    Display* display = nullptr;
    int screen = 0;
    Window window = 0;
    GLXContext context = nullptr;
    // Filled step by step by build, make_colormap_and_cursor and the window creators, then passed
    // whole to XCreateWindow; each creator's value mask decides which fields count.
    XSetWindowAttributes attributes = {};
    // The mode in use before the show, saved by choose_mode; restore_mode switches back to it only
    // while mode_switched is true.
    XF86VidModeModeInfo saved_mode = {};
    bool mode_switched = false;
    // None when the atom did not exist: then no close request is recognised.
    Atom wm_delete_window = None;
};

namespace {

// Size of the built error messages; the X error text gets half of it, so the fixed prefix plus the
// text still fits, and snprintf cuts anything longer.
const int message_size = 256;

// X errors on the connection being set up are recorded instead of taking
// Xlib's default course, which ends the process. Xlib calls the handler
// from its own frames, so the handler only records; check() throws.
class ErrorTrap {
public:
    // The state is static because Xlib's handler is a plain function with no user pointer, so only
    // one trap can be live at a time; the constructor resets hit for it.
    explicit ErrorTrap(Display* display)
    {
        trapped_display = display;
        hit = false;
        // The replaced handler is kept, so errors of other displays still reach it and the
        // destructor can put it back.
        previous = XSetErrorHandler(record);
    }

    ~ErrorTrap()
    {
        XSetErrorHandler(previous);
        trapped_display = nullptr;
    }

    // Waits for the server to answer everything sent so far.
    void check(Display* display)
    {
        // XSync makes the server process and answer every request sent so far, so errors from
        // earlier asynchronous calls reach record before hit is read.
        XSync(display, False);
        if (!hit)
            return;
        char text[message_size / 2];
        XGetErrorText(display, error_code, text, sizeof text);
        char message[message_size];
        std::snprintf(message, sizeof message, "X error while opening the window: %s", text);
        throw new FatalException(message);
    }

    bool failed() const { return hit; }

private:
    // Errors of other connections are passed on to the handler installed before, or ignored with 0
    // when there was none. Only the first error code is kept; later errors just leave hit set, so
    // check reports the first one.
    static int record(Display* display, XErrorEvent* event)
    {
        if (display != trapped_display)
            return previous ? previous(display, event) : 0;
        if (!hit)
            error_code = event->error_code;
        hit = true;
        return 0;
    }

    static Display* trapped_display;
    static XErrorHandler previous;
    static bool hit;
    static int error_code;

    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;
};

Display* ErrorTrap::trapped_display = nullptr;
XErrorHandler ErrorTrap::previous = nullptr;
bool ErrorTrap::hit = false;
int ErrorTrap::error_code = 0;

// Lets a unique_ptr release memory Xlib allocated, such as visual infos and mode lists, on every
// path, throws included.
struct XFreeDeleter {
    void operator()(void* data) const
    {
        if (data)
            XFree(data);
    }
};

using VisualHolder = std::unique_ptr<XVisualInfo, XFreeDeleter>;

// Opens the display named by the environment; on failure the message names the display Xlib tried,
// cut to 200 characters so it fits message_size.
Display* open_display()
{
    Display* display = XOpenDisplay(nullptr);
    if (display)
        return display;
    char message[message_size];
    std::snprintf(message, sizeof message, "Couldn't open X display \"%.200s\".",
                  XDisplayName(nullptr));
    throw new FatalException(message);
}

// Turns the current mode line, which lacks the dot clock, into the record that SwitchToMode takes.
// The line's private data is freed here so it cannot leak. Example: a dotclock of 25175 and a
// 640x480 line give a record with dotclock 25175, hdisplay 640 and vdisplay 480.
XF86VidModeModeInfo mode_from_line(int dotclock, XF86VidModeModeLine& line)
{
    XF86VidModeModeInfo mode = {};
    mode.dotclock = static_cast<unsigned int>(dotclock);
    mode.hdisplay = line.hdisplay;
    mode.hsyncstart = line.hsyncstart;
    mode.hsyncend = line.hsyncend;
    mode.htotal = line.htotal;
    mode.hskew = line.hskew;
    mode.vdisplay = line.vdisplay;
    mode.vsyncstart = line.vsyncstart;
    mode.vsyncend = line.vsyncend;
    mode.vtotal = line.vtotal;
    mode.flags = line.flags;
    if (line.privsize > 0 && line.c_private)
        XFree(line.c_private);
    return mode;
}

// Saves the mode in use and returns the last mode of exactly xres x yres.
// Nothing is switched here.
XF86VidModeModeInfo choose_mode(GLWindow::Native& native, int xres, int yres)
{
    int event_base = 0;
    int error_base = 0;
    // Every failure gives the same message. The extension is queried first, so the later calls are
    // only sent to a server that has it.
    if (!XF86VidModeQueryExtension(native.display, &event_base, &error_base))
        throw new FatalException("Couldn't set requested screen mode.");

    int dotclock = 0;
    XF86VidModeModeLine line = {};
    if (!XF86VidModeGetModeLine(native.display, native.screen, &dotclock, &line))
        throw new FatalException("Couldn't set requested screen mode.");
    // Saved before the search, so restore_mode has a mode to go back to once switch_mode has run.
    native.saved_mode = mode_from_line(dotclock, line);

    int count = 0;
    XF86VidModeModeInfo** list = nullptr;
    if (!XF86VidModeGetAllModeLines(native.display, native.screen, &count, &list))
        throw new FatalException("Couldn't set requested screen mode.");
    // The array is freed on every path, the throw below included; the chosen record is copied out
    // by value before the holder is destroyed.
    std::unique_ptr<XF86VidModeModeInfo*, XFreeDeleter> list_holder(list);

    // When several modes share the size, the loop keeps the last one: three 800x600 entries at
    // indexes 2, 5 and 7 give 7.
    int chosen = -1;
    for (int i = 0; i < count; i++) {
        if (list[i]->hdisplay == xres && list[i]->vdisplay == yres)
            chosen = i;
    }
    if (chosen < 0)
        throw new FatalException("Couldn't set requested screen mode.");
    return *list[chosen];
}

// Does nothing unless switch_mode ran, so release can call it after any failed build; the viewport
// goes back to 0,0 after the switch, as in switch_mode.
void restore_mode(GLWindow::Native& native)
{
    if (!native.mode_switched)
        return;
    XF86VidModeSwitchToMode(native.display, native.screen, &native.saved_mode);
    XF86VidModeSetViewPort(native.display, native.screen, 0, 0);
    native.mode_switched = false;
}

// True only when glXGetConfig succeeds (returns 0) and the attribute is non-zero; a failed query
// counts as not set.
bool config_set(Display* display, XVisualInfo* visual, int attribute)
{
    int value = 0;
    return glXGetConfig(display, visual, attribute, &value) == 0 && value != 0;
}

// A visual id can come from the script: refuse one GL cannot draw into
// double-buffered before anything on the display changes.
VisualHolder choose_visual(GLWindow::Native& native, int zbuffer, int visual_id)
{
    // -1 means no id was given: GLX is asked for an RGBA double-buffered visual with at least 1
    // bit per colour, zbuffer depth bits and 4 stencil bits.
    if (visual_id == -1) {
        int attributes[] = {
            GLX_RGBA,
            GLX_RED_SIZE, 1,
            GLX_GREEN_SIZE, 1,
            GLX_BLUE_SIZE, 1,
            GLX_DOUBLEBUFFER,
            GLX_DEPTH_SIZE, zbuffer,
            GLX_STENCIL_SIZE, 4,
            None,
        };
        VisualHolder visual(glXChooseVisual(native.display, native.screen, attributes));
        if (!visual)
            throw new FatalException("Couldn't get double-buffered visual");
        return visual;
    }
    // Otherwise the visual is looked up by id alone. The lookup may match nothing (null or a count
    // of 0); the GL and double-buffer checks run on the first match.
    XVisualInfo pattern = {};
    pattern.visualid = static_cast<VisualID>(visual_id);
    int count = 0;
    VisualHolder visual(XGetVisualInfo(native.display, VisualIDMask, &pattern, &count));
    if (!visual || count < 1 || !config_set(native.display, visual.get(), GLX_USE_GL) ||
        !config_set(native.display, visual.get(), GLX_DOUBLEBUFFER))
        throw new FatalException("Couldn't get selected visual!");
    return visual;
}

// Asks for a direct context that shares no display lists; XSync makes any X error the request
// caused reach the trap first. A null context, a trapped error or an indirect context all end in
// the same FatalException.
void create_context(GLWindow::Native& native, XVisualInfo* visual, ErrorTrap& trap)
{
    native.context = glXCreateContext(native.display, visual, nullptr, True);
    XSync(native.display, False);
    if (!native.context || trap.failed() || !glXIsDirect(native.display, native.context))
        throw new FatalException("No direct rendering (hardware acceleration) available!");
}

// The colormap must belong to the chosen visual for XCreateWindow to accept both. The cursor is
// made from a 1x1 bitmap of zero bits used as both source and mask, so nothing of it is drawn; the
// bitmap is freed once the cursor exists.
void make_colormap_and_cursor(GLWindow::Native& native, XVisualInfo* visual)
{
    Window root = RootWindow(native.display, visual->screen);
    native.attributes.colormap = XCreateColormap(native.display, root, visual->visual, AllocNone);

    static const char blank_bits[1] = {0};
    Pixmap bitmap = XCreateBitmapFromData(native.display, root, blank_bits, 1, 1);
    if (!bitmap)
        throw new FatalException("Out of memory!");
    XColor colour = {};
    native.attributes.cursor = XCreatePixmapCursor(native.display, bitmap, bitmap, &colour, &colour, 0, 0);
    XFreePixmap(native.display, bitmap);
    // Only create_managed_window's mask (CWBorderPixel) uses this field.
    native.attributes.border_pixel = 0;
}

// mode_switched is set before the switch, so release restores the saved mode even if a later step
// throws. The viewport moves to 0,0 so that the top-left of the virtual screen is shown.
void switch_mode(GLWindow::Native& native, XF86VidModeModeInfo& mode)
{
    native.mode_switched = true;
    XF86VidModeSwitchToMode(native.display, native.screen, &mode);
    XF86VidModeSetViewPort(native.display, native.screen, 0, 0);
}

// override_redirect keeps the window manager from placing or decorating the window, which covers
// the origin at the mode's size. The pointer is warped into the window. Keyboard and pointer are
// grabbed only after mapping, because a grab needs a viewable window; the pointer grab also
// confines the pointer to the window.
void create_fullscreen_window(GLWindow::Native& native, XVisualInfo* visual, int width, int height)
{
    Display* display = native.display;
    native.attributes.override_redirect = True;
    const unsigned long mask = CWOverrideRedirect | CWEventMask | CWColormap | CWCursor;
    native.window = XCreateWindow(display, RootWindow(display, visual->screen), 0, 0, width, height, 0,
                                  visual->depth, InputOutput, visual->visual, mask, &native.attributes);
    XWarpPointer(display, None, native.window, 0, 0, 0, 0, 0, 0);
    XMapRaised(display, native.window);
    XGrabKeyboard(display, native.window, True, GrabModeAsync, GrabModeAsync, CurrentTime);
    XGrabPointer(display, native.window, True, ButtonPressMask, GrabModeAsync, GrabModeAsync, native.window,
                 None, CurrentTime);
}

// Gets a border pixel but no hidden cursor and no override-redirect. The close protocol is
// registered only when the atom exists, which matches the check in pump_events.
void create_managed_window(GLWindow::Native& native, XVisualInfo* visual, const char* title, int width,
                           int height)
{
    Display* display = native.display;
    const unsigned long mask = CWBorderPixel | CWEventMask | CWColormap;
    native.window = XCreateWindow(display, RootWindow(display, visual->screen), 0, 0, width, height, 0,
                                  visual->depth, InputOutput, visual->visual, mask, &native.attributes);
    if (native.wm_delete_window != None)
        XSetWMProtocols(display, native.window, &native.wm_delete_window, 1);
    XSetStandardProperties(display, native.window, title, title, None, nullptr, 0, nullptr);
    XMapRaised(display, native.window);
}

// Copies the window's real position, size and depth into the public fields, replacing the depth
// given to the constructor; if XGetGeometry fails, the fields keep their values.
void read_geometry(GLWindow& window)
{
    GLWindow::Native& native = *window.native;
    Window root = 0;
    int x = 0;
    int y = 0;
    unsigned int width = 0;
    unsigned int height = 0;
    unsigned int border = 0;
    unsigned int depth = 0;
    if (!XGetGeometry(native.display, native.window, &root, &x, &y, &width, &height, &border, &depth))
        return;
    window.x = x;
    window.y = y;
    window.width = static_cast<int>(width);
    window.height = static_cast<int>(height);
    window.depth = static_cast<int>(depth);
}

// The order matters: every step that can fail without touching the screen (mode choice, visual,
// context) comes before the mode switch and window creation, so a failure there leaves the display
// as it was. Each trap.check turns an X error from the steps before it into a throw.
void build(GLWindow& window, const char* title, int zbuffer, int visual_id, ErrorTrap& trap)
{
    GLWindow::Native& native = *window.native;
    XF86VidModeModeInfo mode = {};
    if (window.fullscreen)
        mode = choose_mode(native, window.width, window.height);

    VisualHolder visual = choose_visual(native, zbuffer, visual_id);
    trap.check(native.display);
    create_context(native, visual.get(), trap);
    make_colormap_and_cursor(native, visual.get());
    trap.check(native.display);

    native.attributes.background_pixel = 0;
    native.attributes.event_mask = KeyPressMask | ButtonPressMask | StructureNotifyMask;
    // With True, the call returns None when the atom does not exist yet, and does not create it.
    native.wm_delete_window = XInternAtom(native.display, "WM_DELETE_WINDOW", True);
    if (window.fullscreen) {
        switch_mode(native, mode);
        create_fullscreen_window(native, visual.get(), mode.hdisplay, mode.vdisplay);
    } else {
        create_managed_window(native, visual.get(), title, window.width, window.height);
    }
    trap.check(native.display);

    // Makes the context current on the new window, so the GL calls that resize makes in the
    // constructor go to it.
    glXMakeCurrent(native.display, native.window, native.context);
    XClearWindow(native.display, native.window);
    read_geometry(window);
    trap.check(native.display);
}

// Every step tolerates what an unfinished constructor left behind.
void release(GLWindow::Native& native)
{
    // A null display means there is nothing to undo.
    if (!native.display)
        return;
    if (native.context) {
        // The context is destroyed only after it has stopped being current; if that fails, it is
        // left alone and only reported.
        if (glXMakeCurrent(native.display, None, nullptr))
            glXDestroyContext(native.display, native.context);
        else
            std::fputs("Could not release drawing context.\n", stderr);
        native.context = nullptr;
    }
    // The mode is restored before the connection closes, because the switch requests travel over
    // it.
    restore_mode(native);
    // Closing the connection also frees the server resources made on it: window, colormap and
    // cursor, and it ends the grabs.
    XCloseDisplay(native.display);
    native.display = nullptr;
}

// Looks up the unshifted keysym (index 0), so a press of Escape with or without modifiers counts.
bool is_quit_key(XKeyEvent& event)
{
    return XLookupKeysym(&event, 0) == XK_Escape;
}

} // namespace

// The display is opened before the trap, which needs it, and outside the try, so a failure there
// has nothing to release. native is set early because build and read_geometry reach the handles
// through it; owner frees Native if build throws.
GLWindow::GLWindow(const char* title, int xres, int yres, int depth, bool fullscreen, int zbuffer,
                   int visual_id)
    : x(0), y(0), width(xres), height(yres), depth(depth), zbuffer(zbuffer), fullscreen(fullscreen),
      quit(false), native(nullptr)
{
    std::unique_ptr<Native> owner(new Native);
    owner->display = open_display();
    owner->screen = DefaultScreen(owner->display);
    native = owner.get();

    ErrorTrap trap(owner->display);
    try {
        build(*this, title, zbuffer, visual_id, trap);
    } catch (...) {
        // Leave the display as it was; closing the connection drops the
        // window, its grabs and everything else made for it.
        release(*owner);
        native = nullptr;
        throw;
    }
    // From here on the window owns Native, and the destructor frees it.
    owner.release();

    // Only a privileged process may raise its priority; others play anyway.
    int refused = nice(-7);
    (void)refused;
    // The first viewport uses the size that read_geometry reported.
    resize(0, 0, width, height);
}

// Undoes everything build made, then frees the record.
GLWindow::~GLWindow()
{
    release(*native);
    delete native;
}

// Largest centred 4:3 area of the given size.
void GLWindow::resize(int x, int y, int width, int height)
{
    const float four_thirds = 4.0f / 3.0f;
    // Sizes below 1 become 1, so the ratio never divides by zero.
    int w = width < 1 ? 1 : width;
    int h = height < 1 ? 1 : height;
    long double ratio = static_cast<long double>(w) / h;

    int view_width = w;
    int view_height = h;
    // A shape wider than 4:3 keeps its height and narrows the width; a taller one keeps its width
    // and takes three quarters of it as height. Example: 1280x720 has ratio 1.78, so the view is
    // 960x720.
    if (ratio > four_thirds)
        view_width = static_cast<int>(h * static_cast<double>(four_thirds));
    else if (ratio < four_thirds)
        view_height = static_cast<int>(w * 0.75);
    if (view_width < 1)
        view_width = 1;
    if (view_height < 1)
        view_height = 1;

    // Centres the view inside the area: for 1280x720 the offsets are (1280-960)/2 = 160 and
    // (720-720)/2 = 0.
    glViewport(x + (w - view_width) / 2, y + (h - view_height) / 2, view_width, view_height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Vertical field of view of 53 degrees, near plane 1 and far plane 500; the aspect is the
    // view's own, 4:3 up to integer rounding.
    gluPerspective(53.0, static_cast<double>(view_width) / view_height, 1.0, 500.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void GLWindow::swap_buffers()
{
    // Presents the back buffer of the double-buffered visual that choose_visual insisted on.
    glXSwapBuffers(native->display, native->window);
}

void GLWindow::pump_events()
{
    Display* display = native->display;
    // Reads only while events are queued, so the call never blocks the frame loop.
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        switch (event.type) {
        case KeyPress:
            if (is_quit_key(event.xkey))
                quit = true;
            break;
        case ButtonPress:
            quit = true;
            break;
        case ConfigureNotify:
            // Only a real size change redoes the viewport; moves also arrive as ConfigureNotify.
            if (event.xconfigure.width != width || event.xconfigure.height != height) {
                width = event.xconfigure.width;
                height = event.xconfigure.height;
                resize(0, 0, width, height);
            }
            break;
        case ClientMessage:
            // The None test keeps a message whose first word is 0 from counting as a close request
            // when the atom did not exist.
            if (native->wm_delete_window != None &&
                static_cast<Atom>(event.xclient.data.l[0]) == native->wm_delete_window)
                quit = true;
            break;
        default:
            break;
        }
    }
}

unsigned long GLWindow::window_id() const
{
    // Returned as unsigned long, so the header needs no X types.
    return native->window;
}
