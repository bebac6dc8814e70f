/*
 * Sets up, for each test, a small double-buffered GLX window with a current context on one
 * process-wide X connection, and reads the back buffer and texture images back through GL. SetUp
 * fills a GLXWindowState held by a shared pointer, so an ASSERT that returns early leaves a partly
 * filled state. That state's destructor releases only what was created, and TearDown drops it the
 * same way. pixel and texture_image set the pack alignment to 1 for tightly packed rows and put
 * the previous value back afterwards, so a test's own alignment setting survives.
 */
#include "GLContextFixture.h"

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <cstdlib>

namespace {

// One connection for the whole test process, never closed: closing the
// last one unloads Mesa's driver, and LeakSanitizer then reports the
// driver's own caches as leaks it can no longer attribute.
Display* shared_display()
{
    // Opened on first use; if XOpenDisplay fails it stays null, and the next call tries again.
    static Display* display = nullptr;
    if (!display)
        display = XOpenDisplay(nullptr);
    return display;
}

} // namespace

struct GLXWindowState {
    Display* display = nullptr;
    XVisualInfo* visual = nullptr;
    Colormap colormap = 0;
    Window window = 0;
    GLXContext context = nullptr;

    // Releases in reverse order of creation, each step guarded so a state left half-built by an
    // aborted SetUp is still released. The context is made non-current before it is destroyed, and
    // the shared display is only synced, never closed.
    ~GLXWindowState()
    {
        if (context) {
            glXMakeCurrent(display, None, nullptr);
            glXDestroyContext(display, context);
        }
        if (window)
            XDestroyWindow(display, window);
        if (colormap)
            XFreeColormap(display, colormap);
        if (visual)
            XFree(visual);
        if (display)
            XSync(display, False);
    }
};

void GLContextFixture::SetUp()
{
    // A fresh state each test; the references below write straight into it, so the destructor sees
    // whatever was made before any ASSERT returned.
    x = std::make_shared<GLXWindowState>();
    Display*& display = x->display;
    XVisualInfo*& visual = x->visual;
    Colormap& colormap = x->colormap;
    Window& window = x->window;
    GLXContext& context = x->context;
    const char* name = std::getenv("DISPLAY");
    // ASSERT_TRUE returns from SetUp on failure, so each later step may rely on the ones before
    // it.
    ASSERT_TRUE(name && *name) << "DISPLAY is not set: run the tests under tests/env/with-servers.sh";
    display = shared_display();
    ASSERT_TRUE(display) << "cannot open display " << name;

    int attributes[] = { GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8,
                         GLX_DEPTH_SIZE, 16, None };
    // The attribute list is terminated by None.
    visual = glXChooseVisual(display, DefaultScreen(display), attributes);
    ASSERT_TRUE(visual) << "no double-buffered 24-bit GLX visual";

    Window root = RootWindow(display, visual->screen);
    colormap = XCreateColormap(display, root, visual->visual, AllocNone);
    XSetWindowAttributes settings = {};
    settings.colormap = colormap;
    settings.event_mask = StructureNotifyMask;
    window = XCreateWindow(display, root, 0, 0, size, size, 0, visual->depth, InputOutput, visual->visual,
                           CWColormap | CWEventMask, &settings);
    XMapWindow(display, window);
    // Waits for this window's MapNotify (selected by StructureNotifyMask) so it is mapped before
    // the context is bound and drawn to; other events are discarded.
    XEvent event;
    do
        XNextEvent(display, &event);
    while (event.type != MapNotify || event.xmap.window != window);

    // True asks for a direct rendering context.
    context = glXCreateContext(display, visual, nullptr, True);
    ASSERT_TRUE(context) << "glXCreateContext failed";
    ASSERT_TRUE(glXMakeCurrent(display, window, context));
    glViewport(0, 0, size, size);
    glClearColor(0, 0, 0, 1);
    // Every test starts from an opaque black back buffer and a cleared depth buffer.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void GLContextFixture::TearDown()
{
    x.reset();
}

std::vector<unsigned char> GLContextFixture::pixel(int x, int y)
{
    std::vector<unsigned char> rgb(3);
    GLint alignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    // GL counts rows from the bottom, so a top-down y becomes size - 1 - y; e.g. y = 0 reads GL
    // row 255.
    glReadPixels(x, size - 1 - y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    return rgb;
}

GLint GLContextFixture::texture_level_parameter(GLenum name, int level)
{
    GLint value = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, name, &value);
    return value;
}

std::vector<unsigned char> GLContextFixture::texture_image(GLenum format, int channels, int level)
{
    const int width = texture_level_parameter(GL_TEXTURE_WIDTH, level);
    const int height = texture_level_parameter(GL_TEXTURE_HEIGHT, level);
    // A missing level reports 0, and a failed query leaves -1; both are clamped to 0, giving an
    // empty buffer. channels must match format: e.g. 8 x 4 GL_RGBA with 4 channels gives 128
    // bytes.
    std::vector<unsigned char> texels(static_cast<size_t>(width > 0 ? width : 0) * (height > 0 ? height : 0)
                                      * channels);
    GLint alignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, level, format, GL_UNSIGNED_BYTE, texels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    return texels;
}
