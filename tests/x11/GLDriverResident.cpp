// Mesa unloads its DRI driver when a process closes its last GLX
// connection. Memory the driver keeps in its own statics then looks leaked
// to the leak checker (its roots are gone with the module), and the frames
// cannot be named for a suppression. One connection held for the whole test
// run keeps the driver loaded; the windows under test open and close their
// own connections as usual.

#include <gtest/gtest.h>

#include <GL/glx.h>
#include <X11/Xlib.h>

#include <cstdlib>

namespace {

class GLDriverResident : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            return;
        display = XOpenDisplay(nullptr);
        if (!display)
            return;
        int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, None};
        XVisualInfo* visual = glXChooseVisual(display, DefaultScreen(display), attributes);
        if (visual)
            XFree(visual);
    }

    // The connection stays open until the process ends: closing it here
    // would unload the driver before the leak check runs.
    Display* display = nullptr;
};

::testing::Environment* const resident = ::testing::AddGlobalTestEnvironment(new GLDriverResident);

} // namespace
