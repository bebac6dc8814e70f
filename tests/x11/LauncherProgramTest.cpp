// The player started without switches, with the GTK stand-ins on its
// library path: the launcher's choices decide the show's window and sound.

// gtest before Xlib: Xlib defines macros (None, Bool) that gtest uses as names.
#include <gtest/gtest.h>

#include "LauncherSession.h"
#include "MusicEncoder.h"
#include "PackWriter.h"
#include "ProgramRun.h"
#include "SoundRecording.h"
#include "TempDir.h"
#include "WindowLookup.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/xf86vmode.h>
#include <X11/keysym.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// Entries of the resolution menu on the Xorg dummy server, sorted.
const int menu_320x240 = 1;
const int menu_800x600 = 7;

// Owns one Xlib connection per test; display stays null when XOpenDisplay fails, which every test
// checks with ASSERT_NE before using it, and only an opened display is closed.
class Connection {
public:
    explicit Connection(const std::string& name) : display(XOpenDisplay(name.c_str())) {}
    ~Connection()
    {
        if (display)
            XCloseDisplay(display);
    }
    Display* display;
};

// Gives EXPECT_EQ an equality and, through the stream operator below, a readable "WxH" when a size
// check fails.
struct Size {
    int width, height;
    bool operator==(const Size& other) const { return width == other.width && height == other.height; }
};

std::ostream& operator<<(std::ostream& out, const Size& size)
{
    return out << size.width << "x" << size.height;
}

// Asks the video-mode extension for the screen's current mode line and returns its visible width
// and height; the private data the reply may carry is freed only when privsize says there is some,
// and a failed query leaves the zeroed line, so the result is 0x0.
Size current_mode(Display* display)
{
    int dotclock = 0;
    XF86VidModeModeLine line = {};
    XF86VidModeGetModeLine(display, DefaultScreen(display), &dotclock, &line);
    if (line.privsize > 0)
        XFree(line.c_private);
    return { line.hdisplay, line.vdisplay };
}

// The full-screen window has no title: the one viewable window that
// bypasses the window manager.
Window full_screen_window(Display* display)
{
    // XQueryTree lists the root's children bottom to top, so the loop below keeps the topmost
    // match.
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    // A failed query counts as "not there yet": wait_for_show keeps polling on a zero window.
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.override_redirect &&
            attributes.map_state == IsViewable)
            found = children[i];
    }
    if (children)
        XFree(children);
    return found;
}

// A zero window means the show never became viewable before the program ended or the polling gave
// up.
struct Shown {
    Window window = 0;
    Size size = { 0, 0 };
    unsigned long visual_id = 0;
};

// The show's window once it is viewable (title empty: the full-screen one).
Shown wait_for_show(Display* display, const std::string& title, ProgramRun& run)
{
    Shown shown;
    // Polls at most 400 times, 50 ms apart (about 20 seconds), and stops as soon as the program
    // has exited, so a crashed player yields a zero window at once instead of after the full wait.
    for (int i = 0; i < 400 && run.running(); ++i) {
        Window w = title.empty() ? full_screen_window(display)
                                 : find_window(display, DefaultRootWindow(display), title);
        XWindowAttributes attributes;
        if (w && XGetWindowAttributes(display, w, &attributes) && attributes.map_state == IsViewable) {
            shown.window = w;
            shown.size = { attributes.width, attributes.height };
            shown.visual_id = XVisualIDFromVisual(attributes.visual);
            return shown;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return shown;
}

// The visual id of the visual menu's active entry, from the stand-in's
// report.
unsigned long chosen_visual(const std::string& report, int chosen = -1)
{
    // With chosen at -1 the menu's history (the preselected index) is used; an index out of range,
    // including -1 for no preselection, gives visual id 0.
    MenuReport menu = menu_in_report(report, "visualmenu");
    int index = chosen >= 0 ? chosen : menu.history;
    if (index < 0 || index >= static_cast<int>(menu.entries.size()))
        return 0;
    const std::string& entry = menu.entries[static_cast<size_t>(index)];
    // Skips the 10 characters of "visual_id=" and reads the decimal number after them: an entry
    // ending in "visual_id=34" gives 34.
    return std::strtoul(entry.c_str() + entry.find("visual_id=") + 10, nullptr, 10);
}

void press_escape(Display* display, Window window)
{
    // Focus goes to the show's window first so the synthetic key reaches it; the press and release
    // are then flushed, since nothing else sends them before the test starts waiting.
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    KeyCode escape = XKeysymToKeycode(display, XK_Escape);
    XTestFakeKeyEvent(display, escape, True, CurrentTime);
    XTestFakeKeyEvent(display, escape, False, CurrentTime);
    XFlush(display);
}

class LauncherProgram : public ::testing::Test {
protected:
    // Every test here needs the Xorg dummy server named by DEMO_TEST_XORG_DISPLAY; without it the
    // whole fixture is skipped rather than failed.
    void SetUp() override
    {
        const char* name = std::getenv("DEMO_TEST_XORG_DISPLAY");
        if (!name)
            GTEST_SKIP() << "no Xorg dummy display (run as root under tests/env/with-servers.sh)";
        xorg = name;
    }

    // No switches: the launcher runs, with the viewer's actions.
    std::vector<std::string> environment(const std::string& actions)
    {
        return { "DISPLAY=" + xorg, "LD_LIBRARY_PATH=" LAUNCHER_STAND_IN_DIR "/complete",
                 "GTK_STAND_IN_REPORT=" + report_path(), "GTK_STAND_IN_ACTIONS=" + actions };
    }

    std::string report_path() const { return (dir.path() / "stand-in-report.txt").string(); }
    std::string report() const { return read_file(report_path()); }

    TempDir dir;
    std::string xorg;
};

// Pressing OK with every menu left alone must switch the server to 640x480 for a full-screen show
// and put the old mode back afterwards.
TEST_F(LauncherProgram, NinjaUntouchedPlaysFullScreenIn640x480)
{
    write_launcher_pack("<demo title='launched'/>");
    Connection connection(xorg);
    ASSERT_NE(nullptr, connection.display);
    Size before = current_mode(connection.display);
    // The server must start in another mode, or the mode check after the show would prove nothing.
    ASSERT_FALSE(before == (Size{ 640, 480 }));

    ProgramRun run({}, environment("press"));
    Shown shown = wait_for_show(connection.display, "", run);
    ASSERT_NE(0u, shown.window) << run.error_output();
    EXPECT_EQ((Size{ 640, 480 }), shown.size);
    EXPECT_EQ((Size{ 640, 480 }), current_mode(connection.display));
    // The show's window uses the visual the visual menu had preselected.
    EXPECT_EQ(chosen_visual(report()), shown.visual_id);
    // Full screen grabs the pointer: a click anywhere ends the show.
    XTestFakeButtonEvent(connection.display, 1, True, CurrentTime);
    XTestFakeButtonEvent(connection.display, 1, False, CurrentTime);
    XFlush(connection.display);
    // A clean end: exit status 0 within the wait's limit and nothing on standard error.
    EXPECT_EQ(0, run.wait(15));
    EXPECT_EQ("", run.error_output());
    EXPECT_EQ(before, current_mode(connection.display));
    EXPECT_NE(std::string::npos, report().find("main_iteration_do blocking=0\n"));
}

// Choosing 800x600 and the windowed mode gives a titled window of that size and leaves the
// server's mode alone.
TEST_F(LauncherProgram, WindowedAndAnotherModeGiveAWindowOfThatSize)
{
    write_launcher_pack("<demo title='launched'/>");
    Connection connection(xorg);
    ASSERT_NE(nullptr, connection.display);
    Size before = current_mode(connection.display);

    // Not the best visual, which the untouched menu would give.
    ProgramRun run({},
                   environment("res_menu=" + std::to_string(menu_800x600) + " fullscreenmenu=1 visualmenu=1 press"));
    // The windowed show is found by the title from the script, not as the override-redirect
    // window.
    Shown shown = wait_for_show(connection.display, "launched", run);
    ASSERT_NE(0u, shown.window) << run.error_output();
    EXPECT_EQ((Size{ 800, 600 }), shown.size);
    EXPECT_EQ(before, current_mode(connection.display));
    // The window's visual is menu entry 1, and the next check shows that it differs from the
    // preselected one, so the viewer's choice decided it rather than the default.
    EXPECT_EQ(chosen_visual(report(), 1), shown.visual_id);
    EXPECT_NE(chosen_visual(report()), shown.visual_id);
    // In windowed mode Escape ends the show; the click used for full screen would not apply here.
    press_escape(connection.display, shown.window);
    EXPECT_EQ(0, run.wait(15));
    EXPECT_EQ("", run.error_output());
}

TEST_F(LauncherProgram, ClosingTheWindowEndsWithZeroAndNoShow)
{
    // Read any further, the script would end the program with its error.
    write_launcher_pack("<demo title='launched'>\n<lpp>\n</demo>");
    // Only the window's close action, no press: the program must end without reading the script.
    ProgramRun run({}, environment("close"));
    EXPECT_EQ(0, run.wait(15));
    EXPECT_EQ("", run.error_output());
    const std::string tail = "close\nexit 0\n";
    std::string log = report();
    ASSERT_GE(log.size(), tail.size()) << log;
    EXPECT_EQ(tail, log.substr(log.size() - tail.size()));
}

// The launcher gives up; the defaults (full screen, 640x480) play the show.
TEST_F(LauncherProgram, FallbackLinesForAnUnusablePicture)
{
    // Each case makes the launcher unusable through its picture: 24 bits per pixel, or no picture
    // at all (bpp 0).
    struct Case {
        int picture_bpp;
        std::string reason;
    };
    const Case cases[] = {
        { 24, "Launcher logo must be 32bpp" },
        { 0, "launcherlogo.png not found" },
    };
    // Each case rewrites demo.dat, so the cases do not see each other's picture.
    for (const Case& c : cases) {
        write_launcher_pack("<demo title='fallback'><invert curve='linear'><start time='0' alpha='1'/>"
                            "<end time='0.3'/></invert></demo>",
                            c.picture_bpp);
        ProgramRun run({}, environment("press"));
        // The invert effect ends at 0.3 s, so the show stops by itself and the run needs no input
        // to finish.
        EXPECT_EQ(0, run.wait(20)) << c.reason;
        // The whole of standard error is this one line, naming the launcher's reason.
        EXPECT_EQ("Couldn't open GTK+ interface (" + c.reason + "), reverting to command line.\n",
                  run.error_output());
    }
}

bool has_decimal_comma_locale()
{
    // The name setlocale returns may be overwritten by the next call, so it is copied before
    // probing; a null answer falls back to "C".
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    std::string saved = old ? old : "C";
    // Accepting the locale for LC_NUMERIC shows that it is generated; the previous setting is
    // restored right after, so the test process keeps its own numeric locale.
    bool found = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    std::setlocale(LC_NUMERIC, saved.c_str());
    return found;
}

// GTK sets the locale from the environment; the script's times, read
// after the launcher, still take "1.5" for one and a half seconds.
TEST_F(LauncherProgram, NumbersReadAfterTheLauncherIgnoreADecimalCommaLocale)
{
    if (!has_decimal_comma_locale())
        GTEST_SKIP() << "locale de_DE.UTF-8 not generated (scripts/install-deps.sh makes it)";
    write_launcher_pack("<demo title='comma'><invert curve='linear'><start time='0' alpha='1'/>"
                        "<end time='1.5' alpha='0.5'/></invert></demo>");
    Connection connection(xorg);
    ASSERT_NE(nullptr, connection.display);
    // 320x240 windowed, so the show has a window titled "comma" for wait_for_show to find.
    std::vector<std::string> env = environment("res_menu=" + std::to_string(menu_320x240) + " fullscreenmenu=1 press");
    // LC_ALL overrides every other locale variable, and de_DE uses a comma as its decimal point,
    // which GTK takes up when it sets the locale.
    env.push_back("LC_ALL=de_DE.UTF-8");
    ProgramRun run({}, env);
    ASSERT_NE(0u, wait_for_show(connection.display, "comma", run).window) << run.error_output();
    // Timing starts once the window is viewable, so the measured time covers the show up to its
    // 1.5 s end.
    auto shown = std::chrono::steady_clock::now();
    EXPECT_EQ(0, run.wait(20));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - shown).count();
    EXPECT_EQ("", run.error_output());
    EXPECT_NE(std::string::npos, report().find("set_locale decimal_point=\",\"\n")) << report();
    // Read as "1" the show would end half a second earlier.
    EXPECT_GE(seconds, 1.45);
}

// Under PulseAudio's OSS emulation /dev/dsp is accessible: the launcher
// offers sound, and the choice decides whether the music is heard.
TEST_F(LauncherProgram, TheSoundChoiceDecidesWhetherTheMusicPlays)
{
    // Both the OSS emulation library and a sink to record from come from the server script;
    // without them the test is skipped.
    const char* library = std::getenv("DEMO_TEST_PULSEDSP");
    const char* sink = std::getenv("DEMO_TEST_PULSE_SINK");
    if (!library || !sink)
        GTEST_SKIP() << "no private PulseAudio (run under tests/env/with-servers.sh)";
    // Music, a 32-bit launcher picture, and a 1.2 s effect that keeps the show running while the
    // tone plays.
    write_pack("demo.dat", { { "demo.xml", "<demo title='music'><music file='tone.ogg'/>"
                                           "<invert curve='linear'><start time='0' alpha='0'/>"
                                           "<end time='1.2' alpha='0'/></invert></demo>" },
                             { "launcherlogo.png", launcher_picture_png(32) },
                             { "tone.ogg", encode_tone(0.8) } });
    struct Case {
        const char* choice;
        bool heard;
    };
    // An empty choice leaves the sound menu untouched; "soundmenu=1 " selects its second entry,
    // "No".
    const Case cases[] = { { "", true }, { "soundmenu=1 ", false } };
    for (const Case& c : cases) {
        // A fresh recorder for each case keeps the first case's tone out of the second case's
        // silence.
        Recorder recorder(sink);
        ASSERT_TRUE(recorder.started());
        std::vector<std::string> env = environment(
            std::string(c.choice) + "res_menu=" + std::to_string(menu_320x240) + " fullscreenmenu=1 press");
        // Preloading the library named by DEMO_TEST_PULSEDSP sends the player's /dev/dsp use to
        // the private PulseAudio.
        env.push_back("LD_PRELOAD=" + std::string(library));
        ProgramRun run({}, env);
        double deadline = monotonic_seconds() + 20;
        // The recorder is drained in 50 ms slices while the player runs, for at most 20 seconds,
        // then for another 0.3 s to catch the tail of the sound.
        while (run.running() && monotonic_seconds() < deadline)
            recorder.read_for(0.05);
        recorder.read_for(0.3);
        EXPECT_EQ(0, run.wait(5)) << c.choice;
        EXPECT_EQ("", run.error_output()) << c.choice;
        MenuReport menu = menu_in_report(report(), "soundmenu");
        // Both entries mean the launcher found the emulated device accessible and offered sound.
        EXPECT_EQ((std::vector<std::string>{ "text=\"Yes\" sound=yes", "text=\"No\" sound=no" }), menu.entries);
        // The left channel must hold sound exactly when the viewer chose it.
        EXPECT_EQ(c.heard, listen(recorder.left(), 3000).any) << c.choice;
    }
}

} // namespace
