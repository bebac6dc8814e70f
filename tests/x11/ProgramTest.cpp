// gtest before Xlib: Xlib defines macros (None, Bool) that gtest uses as names.
#include <gtest/gtest.h>

#include "PackWriter.h"
#include "ProgramRun.h"
#include "WindowLookup.h"
#include "TempDir.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/xf86vmode.h>
#include <X11/keysym.h>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace {

// The first line of standard error whenever switches are given; most tests expect the output to
// begin with it or to equal it.
const std::string switches_line =
    "Couldn't open GTK+ interface (disabling because of command line options), reverting to command line.\n";


class Program : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The player needs an X server, so each test is skipped when DISPLAY is unset.
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no X server (run under tests/env/with-servers.sh)";
    }
    TempDir dir;
};

} // namespace

TEST_F(Program, WithoutPackReportsTheMissingScript)
{
    ProgramRun run({ "-windowed" });
    // With no pack there is only the exception line, without the switches line, even though
    // -windowed is given.
    EXPECT_EQ(1, run.wait(20));
    EXPECT_EQ("Unhandled exception: demo.xml not found\n", run.error_output());
}

TEST_F(Program, WithoutGtkFallsBackWithTheLoadersReason)
{
    write_pack("demo.dat", { { "demo.xml", "<demo title='x'/>" } });
    // No switches: the launcher is tried; the defaults ask for full screen,
    // which Xvfb cannot give.
    ProgramRun run({});
    EXPECT_EQ(1, run.wait(20));
    EXPECT_EQ("Couldn't open GTK+ interface (libgdk-1.2.so.0: cannot open shared object file: No such file or "
              "directory), reverting to command line.\n"
              "Unhandled exception: Couldn't set requested screen mode.\n",
              run.error_output());
}

TEST_F(Program, BadSwitchPrintsTheFallbackLineThenTheUsage)
{
    write_pack("demo.dat", { { "demo.xml", "<demo/>" } });
    ProgramRun run({ "-windowed", "-Windowed" });
    EXPECT_EQ(1, run.wait(20));
    std::string out = run.error_output();
    // find returning 0 means the output begins with this text; the rest of the usage list is not
    // checked.
    EXPECT_EQ(0u, out.find(switches_line + "Unhandled exception: Allowed switches:\n\n-fullscreen\t")) << out;
}

TEST_F(Program, ScriptErrorsAreReportedWithTheirLine)
{
    write_pack("demo.dat", { { "demo.xml", "<demo>\n<lpp>\n</demo>" } });
    ProgramRun run({ "-windowed", "-320x240" });
    EXPECT_EQ(1, run.wait(20));
    EXPECT_EQ(switches_line + "Unhandled exception: Parse error at line 3 of demo script: mismatched tag\n",
              run.error_output());
}

TEST_F(Program, PlaysAShowToItsEndAndExitsWithZero)
{
    write_pack("demo.dat", { { "demo.xml", "<demo title='short'><invert curve='linear' title='x'>"
                                           "<start time='0' alpha='1'/><end time='1'/></invert></demo>" } });
    // Timing starts before the fork, so the measured span covers start-up as well as the
    // one-second show.
    auto begin = std::chrono::steady_clock::now();
    ProgramRun run({ "-windowed", "-320x240", "-nosound" });
    int status = run.wait(30);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::string out = run.error_output();
    EXPECT_EQ(0, status) << out;
    // The show lasts one second of wall-clock time.
    EXPECT_GE(seconds, 1.0);
    EXPECT_EQ(switches_line, out);
}

namespace {

// Plays an endless show, waits for its window, checks that it is still running 300 ms later, then
// lets send deliver input and expects exit status 0 with only the switches line.
void expect_input_ends_show(const std::function<void(Display*, Window)>& send)
{
    // A show with no end: only the viewer can stop it.
    write_pack("demo.dat", { { "demo.xml", "<demo title='endless'/>" } });
    Connection connection(nullptr);
    ASSERT_NE(nullptr, connection.display);
    // A window manager would have made the close request's atom exist.
    XInternAtom(connection.display, "WM_DELETE_WINDOW", False);
    // The sync makes the server create the atom before the player starts and looks it up.
    XSync(connection.display, False);
    ProgramRun run({ "-windowed", "-320x240", "-nosound" });
    Window window = wait_for_window(connection.display, "endless", run);
    ASSERT_NE(0u, window) << run.error_output();
    // Still playing a while later: the show does not end by itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(run.running()) << run.error_output();
    send(connection.display, window);
    XFlush(connection.display);
    // Exit status 0 shows that the input ended the show normally rather than through a crash or a
    // timeout kill.
    EXPECT_EQ(0, run.wait(15)) << run.error_output();
    EXPECT_EQ(switches_line, run.error_output());
}

// Puts the pointer at the window's centre. The centre is translated to root coordinates because
// the fake motion event takes them, and screen -1 means the current screen.
void point_into(Display* display, Window window)
{
    XWindowAttributes attributes;
    XGetWindowAttributes(display, window, &attributes);
    Window child;
    int x, y;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), attributes.width / 2,
                          attributes.height / 2, &x, &y, &child);
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    // Syncing makes the server handle the motion before the caller's key or button events.
    XSync(display, False);
}

} // namespace

TEST_F(Program, EscapeEndsTheShow)
{
    expect_input_ends_show([](Display* display, Window window) {
        point_into(display, window);
        // Focus sends the faked key to the player's window.
        XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
        KeyCode escape = XKeysymToKeycode(display, XK_Escape);
        XTestFakeKeyEvent(display, escape, True, CurrentTime);
        XTestFakeKeyEvent(display, escape, False, CurrentTime);
    });
}

TEST_F(Program, AMouseButtonEndsTheShow)
{
    expect_input_ends_show([](Display* display, Window window) {
        point_into(display, window);
        // Button 3 is used, so any mouse button, not only the first, must end the show.
        XTestFakeButtonEvent(display, 3, True, CurrentTime);
        XTestFakeButtonEvent(display, 3, False, CurrentTime);
    });
}

TEST_F(Program, TheWindowManagersCloseRequestEndsTheShow)
{
    expect_input_ends_show(send_close_request);
}

TEST_F(Program, OtherKeysDoNotEndTheShow)
{
    write_pack("demo.dat", { { "demo.xml", "<demo title='keys'/>" } });
    ProgramRun run({ "-windowed", "-320x240", "-nosound" });
    Connection connection(nullptr);
    Window window = wait_for_window(connection.display, "keys", run);
    ASSERT_NE(0u, window) << run.error_output();
    point_into(connection.display, window);
    XSetInputFocus(connection.display, window, RevertToPointerRoot, CurrentTime);
    KeyCode a = XKeysymToKeycode(connection.display, XK_a);
    XTestFakeKeyEvent(connection.display, a, True, CurrentTime);
    XTestFakeKeyEvent(connection.display, a, False, CurrentTime);
    XSync(connection.display, False);
    // Half a second gives the player time to react to the key before it is checked to be still
    // running.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(run.running()) << run.error_output();
}

TEST_F(Program, FullScreenSwitchesTheModeAndRestoresIt)
{
    // Mode switching needs a second server, named in DEMO_TEST_XORG_DISPLAY. The player is pointed
    // at it through a DISPLAY entry in extra_env, which replaces the inherited one.
    const char* xorg = std::getenv("DEMO_TEST_XORG_DISPLAY");
    if (!xorg)
        GTEST_SKIP() << "no Xorg dummy display (needs root)";
    Connection connection(xorg);
    ASSERT_NE(nullptr, connection.display);
    // The mode in use before the player starts, compared with the mode after it exits.
    Size before = current_mode(connection.display);
    write_pack("demo.dat", { { "demo.xml", "<demo title='full'/>" } });
    ProgramRun run({ "-800x600", "-nosound" }, { std::string("DISPLAY=") + xorg });
    Size during = { 0, 0 };
    // Up to 200 polls 50 ms apart, about 10 s, stopping early once the player exits or the width
    // reaches 800.
    for (int i = 0; i < 200 && run.running(); ++i) {
        during = current_mode(connection.display);
        if (during.width == 800)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // during stays 0 x 0 if the player exits before the first poll.
    EXPECT_EQ(800, during.width) << run.error_output();
    EXPECT_EQ(600, during.height);
    // Full screen: the pointer is grabbed, so a click anywhere ends it.
    XTestFakeButtonEvent(connection.display, 1, True, CurrentTime);
    XTestFakeButtonEvent(connection.display, 1, False, CurrentTime);
    XFlush(connection.display);
    EXPECT_EQ(0, run.wait(15)) << run.error_output();
    // Read after wait has reaped the player, so any restoring the player does on exit has already
    // happened.
    Size after = current_mode(connection.display);
    EXPECT_EQ(before.width, after.width);
    EXPECT_EQ(before.height, after.height);
}
