// gtest before Xlib: Xlib defines macros (None, Bool) that gtest uses as names.
#include <gtest/gtest.h>

#include "MusicEncoder.h"
#include "PackWriter.h"
#include "PictureEncoder.h"
#include "ProgramRun.h"
#include "TempDir.h"
#include "WindowLookup.h"
#include "WineRun.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

void sleep_ms(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using Connection = std::unique_ptr<Display, DisplayCloser>;

// A screen area as 0xRRGGBB values, rows from the top.
struct Capture {
    int width = 0;
    int height = 0;
    std::vector<unsigned> pixels;

    unsigned at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    bool operator==(const Capture& other) const
    {
        return width == other.width && height == other.height && pixels == other.pixels;
    }
};

// What the screen shows of the window's first width x height pixels.
Capture capture(Display* display, Window window, int width, int height)
{
    Capture result;
    Window root = DefaultRootWindow(display);
    Window child = 0;
    int x = 0;
    int y = 0;
    XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child);
    XImage* image = XGetImage(display, root, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image)
        return result;
    result.width = width;
    result.height = height;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            unsigned long pixel = XGetPixel(image, column, row);
            unsigned r = unsigned((pixel & image->red_mask) >> 16) & 0xFF;
            unsigned g = unsigned((pixel & image->green_mask) >> 8) & 0xFF;
            unsigned b = unsigned(pixel & image->blue_mask) & 0xFF;
            result.pixels.push_back(r << 16 | g << 8 | b);
        }
    }
    XDestroyImage(image);
    return result;
}

bool all_black(const Capture& c)
{
    for (unsigned p : c.pixels) {
        if (p != 0)
            return false;
    }
    return true;
}

// The window's picture once two looks 300 ms apart agree and show
// something: the shows under test do not change with time.
Capture settled_capture(Display* display, Window window, int width, int height)
{
    Capture previous = capture(display, window, width, height);
    for (int i = 0; i < 50; ++i) {
        sleep_ms(300);
        Capture now = capture(display, window, width, height);
        if (now == previous && !all_black(now))
            return now;
        previous = now;
    }
    return previous;
}

int channel_difference(unsigned a, unsigned b)
{
    int largest = 0;
    for (int shift : { 16, 8, 0 }) {
        int d = std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
        largest = std::max(largest, d);
    }
    return largest;
}

// Keys reach a Wine window only while it has the input focus.
void focus(Display* display, Window window)
{
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
    sleep_ms(300);
}

void key(Display* display, KeySym symbol, bool press)
{
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, symbol), press ? True : False, CurrentTime);
    XSync(display, False);
}

void tap(Display* display, KeySym symbol)
{
    key(display, symbol, true);
    key(display, symbol, false);
}

struct Mode {
    int width;
    int height;
};

// The display mode in use on the named display, as xrandr reports its
// first connected output ("DUMMY0 connected primary 1024x768+0+0 ...").
Mode current_mode(const std::string& display_name)
{
    std::string command = "DISPLAY='" + display_name + "' xrandr --current 2>/dev/null";
    FILE* output = popen(command.c_str(), "r");
    if (!output)
        return { 0, 0 };
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, output)) > 0)
        text.append(buffer, n);
    pclose(output);
    std::smatch match;
    static const std::regex connected(" connected (primary )?([0-9]+)x([0-9]+)\\+");
    if (!std::regex_search(text, match, connected))
        return { 0, 0 };
    return { std::stoi(match[2]), std::stoi(match[3]) };
}

// The text of the message box as Wine's msgbox channel traces it: escaped
// like a C string and cut after 200 characters.
std::string traced_box_text(const std::string& errors)
{
    const std::string marker = "MSGBOX_OnInit L\"";
    size_t start = errors.find(marker);
    if (start == std::string::npos)
        return "";
    start += marker.size();
    size_t end = errors.find('\n', start);
    std::string line = errors.substr(start, end == std::string::npos ? std::string::npos : end - start);
    size_t quote = line.rfind('"');
    return quote == std::string::npos ? line : line.substr(0, quote);
}

std::string escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\\' || c == '"')
            out += std::string("\\") + c;
        else
            out += c;
    }
    return out;
}

const char usage[] = "Allowed switches:\n\n"
                     "-fullscreen\tRun in fullscreen (default)\n"
                     "-windowed\tRun in a window (NOT SUPPORTED)\n"
                     "-640x480\tRun in 640x480 (default)\n"
                     "-800x600\tRun in 800x600\n"
                     "-1024x768\tRun in 1024x768\n"
                     "-1280x960\tRun in 1280x960\n"
                     "-1280x1024\tRun in 1280x1024\n"
                     "-1400x1050\tRun in 1400x1050 (yes, it exists)\n"
                     "-1600x1200\tRun in 1600x1200 (good luck)\n";

const std::vector<std::string> trace_box = { "WINEDEBUG=-all,trace+msgbox" };

// Wine's windows come and go while the tests walk the window tree: an X
// error about a window that has just gone must not end the test program.
int ignore_x_error(Display*, XErrorEvent*)
{
    return 0;
}

class WineProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY") || !std::getenv("WINELOADER"))
            GTEST_SKIP() << "run from scripts/test-win32.sh (Wine and the X servers)";
        XSetErrorHandler(ignore_x_error);
        connection.reset(XOpenDisplay(nullptr));
        ASSERT_NE(nullptr, connection.get());
    }

    void TearDown() override { end_wine(); }

    Display* display() { return connection.get(); }

    // Waits for the error box, checks it is still up a while later, reads
    // what Wine traced of it and presses OK; returns the exit status.
    int expect_box_then_ok(Display* on, ProgramRun& run, const std::string& text,
                           const std::function<void()>& while_up = [] {})
    {
        Window box = wait_for_window(on, "Unhandled exception!", run, 400);
        EXPECT_NE(0u, box) << run.error_output();
        if (!box)
            return run.wait(1);
        sleep_ms(500);
        EXPECT_TRUE(run.running()) << "the box closed by itself";
        std::string traced = traced_box_text(run.error_output());
        std::string wanted = escaped(text);
        EXPECT_EQ(wanted.substr(0, traced.size()), traced);
        EXPECT_GE(traced.size(), std::min<size_t>(wanted.size(), 150u)) << traced;
        while_up();
        focus(on, box);
        tap(on, XK_Return);
        return run.wait(30);
    }

    TempDir dir;
    Connection connection;
};

} // namespace

TEST_F(WineProgram, PlaysAShowToItsEndOnTheWallClock)
{
    write_pack("demo.dat", { { "demo.xml", "<demo title='three seconds'><invert curve='linear' title='x'>"
                                           "<start time='0' alpha='1'/><end time='3'/></invert></demo>" } });
    auto run = start_windows_program({ "-windowed", "-320x240", "-nosound" });
    ASSERT_NE(0u, wait_for_window(display(), "three seconds", *run, 400)) << run->error_output();
    // The window opens before play begins; Wine needs a moment to exit.
    auto shown = Clock::now();
    EXPECT_EQ(0, run->wait(60)) << run->error_output();
    double seconds = std::chrono::duration<double>(Clock::now() - shown).count();
    EXPECT_GE(seconds, 2.9);
    EXPECT_LT(seconds, 12.0);
    EXPECT_EQ("", run->error_output());
}

namespace {

std::string image(const std::string& file, const std::string& placement, const std::string& alpha)
{
    return "<image file='" + file + "' curve='linear'><start time='0' " + placement + " alpha='" + alpha +
           "'/><end time='600'/></image>";
}

const std::string whole_screen = "xcsize='1.3333333' ycsize='1' xpos='0.6666667' ypos='0.5' xsize='0' ysize='0'";

struct Show {
    const char* name;
    std::string script;
};

std::vector<Show> shows()
{
    std::string text = "<text font='zlib:sans.ttf' text='Hello, demo' size='40' blend='blend' curve='linear'"
                       " layer='1'><start time='0' xpos='0.15' ypos='0.4' red='1' green='0.8' blue='0.1'"
                       " alpha='1'/><end time='600'/></text>";
    std::string invert = "<invert curve='linear' layer='2'><start time='0' alpha='0.6'/><end time='600'/></invert>";
    std::string tiles = "<background file='tile.png' curve='linear' xoffs='5' yoffs='3'>"
                        "<start time='0' alpha='1'/><end time='600'/></background>";
    return {
        { "picture", image("quad.png", whole_screen, "1") },
        { "half-transparent picture over tiles",
          tiles + image("quad.png", "xcsize='0.6' ycsize='0.5' xpos='0.7' ypos='0.4' xsize='0' ysize='0'", "0.5") },
        { "text over a picture, inverted", image("quad.png", whole_screen, "1") + text + invert },
    };
}

std::vector<PackEntry> show_pack(const Show& show)
{
    std::vector<unsigned> tile;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x)
            tile.push_back(unsigned(x * 16) << 16 | unsigned(y * 16) << 8 | 0x40);
    }
    return {
        { "demo.xml", "<demo title='same show'>" + show.script + "</demo>" },
        { "quad.png", rgb_png(2, 2, { 0xE02020, 0x20E020, 0x2020E0, 0xF0F0F0 }) },
        { "tile.png", rgb_png(16, 16, tile) },
        { "sans.ttf", read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"), true },
    };
}

// Plays the show in a 320x240 window and returns what it looks like.
Capture look_at(Display* display, ProgramRun& run)
{
    Window window = wait_for_window(display, "same show", run, 400);
    EXPECT_NE(0u, window) << run.error_output();
    if (!window)
        return Capture();
    Capture picture = settled_capture(display, window, 320, 240);
    send_close_request(display, window);
    EXPECT_EQ(0, run.wait(30)) << run.error_output();
    return picture;
}

} // namespace

TEST_F(WineProgram, ShowsLookTheSameAsInTheLinuxProgram)
{
    // The Linux program's window honours the close request once the atom exists.
    XInternAtom(display(), "WM_DELETE_WINDOW", False);
    const std::vector<std::string> switches = { "-windowed", "-320x240", "-nosound" };
    for (const Show& show : shows()) {
        write_pack("demo.dat", show_pack(show));
        ProgramRun linux_run(switches);
        Capture expected = look_at(display(), linux_run);
        auto windows_run = start_windows_program(switches);
        Capture seen = look_at(display(), *windows_run);
        end_wine();
        ASSERT_EQ(320 * 240, int(expected.pixels.size())) << show.name;
        ASSERT_EQ(expected.pixels.size(), seen.pixels.size()) << show.name;
        ASSERT_FALSE(all_black(expected)) << show.name;

        int off = 0;
        int largest = 0;
        for (size_t i = 0; i < expected.pixels.size(); ++i) {
            int d = channel_difference(expected.pixels[i], seen.pixels[i]);
            largest = std::max(largest, d);
            if (d > 2)
                ++off;
        }
        // Rounding may differ where two GL paths meet; nothing more.
        EXPECT_LE(off, 320 * 240 / 200) << show.name << ": largest difference " << largest;
        EXPECT_LE(largest, 24) << show.name;
    }
}

namespace {

// Without a window manager Wine takes about two seconds to take a closed
// window off the screen and end: a show that should still be playing is
// checked after longer than that.
void expect_still_playing(ProgramRun& run, const char* after)
{
    sleep_ms(3500);
    EXPECT_TRUE(run.running()) << "ended after " << after << ": " << run.error_output();
}

// Starts an endless show in a window and waits until it is up.
Window start_endless(Display* display, std::unique_ptr<ProgramRun>& run)
{
    write_pack("demo.dat", { { "demo.xml", "<demo title='endless'/>" } });
    run = start_windows_program({ "-windowed", "-320x240", "-nosound" });
    Window window = wait_for_window(display, "endless", *run, 400);
    EXPECT_NE(0u, window) << run->error_output();
    sleep_ms(500);
    EXPECT_TRUE(run->running()) << run->error_output();
    return window;
}

} // namespace

TEST_F(WineProgram, ReleasingEscapeEndsTheShow)
{
    std::unique_ptr<ProgramRun> run;
    Window window = start_endless(display(), run);
    ASSERT_NE(0u, window);
    focus(display(), window);
    key(display(), XK_Escape, true);
    expect_still_playing(*run, "Escape was pressed, before its release");
    key(display(), XK_Escape, false);
    EXPECT_EQ(0, run->wait(30)) << run->error_output();
    EXPECT_EQ("", run->error_output());
}

TEST_F(WineProgram, OtherKeysAndMouseButtonsDoNotEndTheShow)
{
    std::unique_ptr<ProgramRun> run;
    Window window = start_endless(display(), run);
    ASSERT_NE(0u, window);
    focus(display(), window);
    tap(display(), XK_a);
    tap(display(), XK_space);
    tap(display(), XK_Return);
    XTestFakeButtonEvent(display(), 1, True, CurrentTime);
    XTestFakeButtonEvent(display(), 1, False, CurrentTime);
    XSync(display(), False);
    expect_still_playing(*run, "other keys and a mouse button");
}

TEST_F(WineProgram, TheWindowManagersCloseRequestEndsTheShow)
{
    std::unique_ptr<ProgramRun> run;
    Window window = start_endless(display(), run);
    ASSERT_NE(0u, window);
    send_close_request(display(), window);
    EXPECT_EQ(0, run->wait(30)) << run->error_output();
    EXPECT_EQ("", run->error_output());
}

TEST_F(WineProgram, AnErrorShowsTheBoxAndExitsWithOneAfterOk)
{
    struct Case {
        std::vector<std::string> args;
        std::string script;
        std::string message;
    };
    const Case cases[] = {
        { { "-windowed", "-320x240" }, "<demo>\n<lpp>\n</demo>",
          "Parse error at line 3 of demo script: mismatched tag" },
        { { "-Windowed" }, "<demo/>", usage },
        // Without switches the launcher dialog needs its picture.
        { {}, "<demo title='q'/>", "launcherlogo.png not found" },
        // A mode number the display does not list.
        { { "-windowed" }, "<demo visual_id='99'/>", "Display mode 99 does not exist." },
    };
    for (const Case& c : cases) {
        write_pack("demo.dat", { { "demo.xml", c.script } });
        auto run = start_windows_program(c.args, trace_box);
        EXPECT_EQ(1, expect_box_then_ok(display(), *run, c.message)) << c.message;
        end_wine();
    }
}

// Wine can be told that dsound.dll is not there: the music's start ends the
// show with its message.
TEST_F(WineProgram, WithoutDirectSoundTheMusicEndsTheShowWithItsMessage)
{
    write_pack("demo.dat", { { "demo.xml", "<demo title='no dsound'><music file='tone.ogg'/></demo>" },
                             { "tone.ogg", encode_tone(1.0) } });
    std::vector<std::string> env = trace_box;
    env.push_back("WINEDLLOVERRIDES=mscoree,mshtml=;dsound=d");
    auto run = start_windows_program({ "-windowed", "-320x240" }, env);
    EXPECT_EQ(1, expect_box_then_ok(display(), *run, "DirectSound: Error in loading dsound.dll"));
}

namespace {

// The Xorg server with the dummy driver, whose modes can really change.
class WineFullScreen : public WineProgram {
protected:
    void SetUp() override
    {
        WineProgram::SetUp();
        if (IsSkipped())
            return;
        const char* name = std::getenv("DEMO_TEST_XORG_DISPLAY");
        if (!name)
            GTEST_SKIP() << "no Xorg dummy display (needs root)";
        xorg_name = name;
        xorg.reset(XOpenDisplay(name));
        ASSERT_NE(nullptr, xorg.get());
        before = current_mode(xorg_name);
        ASSERT_NE(0, before.width);
    }

    std::vector<std::string> on_xorg(std::vector<std::string> env = {})
    {
        env.push_back("DISPLAY=" + xorg_name);
        return env;
    }

    // Waits until the display runs in the size; false when it never does.
    bool wait_for_mode(int width, int height, ProgramRun& run)
    {
        for (int i = 0; i < 400 && run.running(); ++i) {
            Mode now = current_mode(xorg_name);
            if (now.width == width && now.height == height)
                return true;
            sleep_ms(50);
        }
        return false;
    }

    // Starts watching the size of the Xorg root window, which follows the
    // display mode.
    void watch_root()
    {
        XSelectInput(xorg.get(), DefaultRootWindow(xorg.get()), StructureNotifyMask);
        XSync(xorg.get(), False);
    }

    // Whether the root window took the size since watch_root.
    bool root_took_size(int width, int height)
    {
        bool seen = false;
        while (XPending(xorg.get()) > 0) {
            XEvent event;
            XNextEvent(xorg.get(), &event);
            if (event.type == ConfigureNotify && event.xconfigure.window == DefaultRootWindow(xorg.get()) &&
                event.xconfigure.width == width && event.xconfigure.height == height)
                seen = true;
        }
        return seen;
    }

    void expect_mode_as_before(const char* when)
    {
        Mode now = current_mode(xorg_name);
        EXPECT_EQ(before.width, now.width) << when;
        EXPECT_EQ(before.height, now.height) << when;
    }

    std::string xorg_name;
    Connection xorg;
    Mode before = { 0, 0 };
};

} // namespace

TEST_F(WineFullScreen, TheModeChangesToTheRequestedSizeAndBackAtTheEnd)
{
    ASSERT_NE(800, before.width);
    write_pack("demo.dat", { { "demo.xml", "<demo title='full'/>" } });
    auto run = start_windows_program({ "-800x600", "-nosound" }, on_xorg());
    ASSERT_TRUE(wait_for_mode(800, 600, *run)) << run->error_output();
    Window window = wait_for_window(xorg.get(), "full", *run, 400);
    ASSERT_NE(0u, window) << run->error_output();
    XWindowAttributes attributes;
    XGetWindowAttributes(xorg.get(), window, &attributes);
    EXPECT_EQ(800, attributes.width);
    EXPECT_EQ(600, attributes.height);
    focus(xorg.get(), window);
    tap(xorg.get(), XK_Escape);
    EXPECT_EQ(0, run->wait(30)) << run->error_output();
    expect_mode_as_before("after the show");
}

TEST_F(WineFullScreen, AFailureRestoresTheModeBeforeTheBoxShows)
{
    // The mode is changed and back within moments: the root window's size
    // changes tell that it happened.
    watch_root();
    write_pack("demo.dat", { { "demo.xml", "<demo title='full'><bogus/></demo>" } });
    auto run = start_windows_program({ "-800x600", "-nosound" }, on_xorg(trace_box));
    EXPECT_EQ(1, expect_box_then_ok(xorg.get(), *run, "bogus: No usable handler found!", [&] {
        expect_mode_as_before("while the box is up");
    }));
    EXPECT_TRUE(root_took_size(800, 600)) << "the mode never changed";
}

TEST_F(WineFullScreen, WithoutSwitchesTheDialogsModeIsUsedAndRestored)
{
    // The launcher dialog preselects the display's last 640x480 mode, full
    // screen; Enter confirms it.
    watch_root();
    PNGOptions options;
    write_pack("demo.dat", { { "demo.xml", "<demo title='endless'/>" },
                             { "launcherlogo.png", encode_png(1, 1, options, { 10, 20, 30 }) } });
    auto run = start_windows_program({}, on_xorg());
    Window dialog = wait_for_window(xorg.get(), "Nimbra demo configuration (Win32)", *run, 400);
    ASSERT_NE(0u, dialog) << run->error_output();
    focus(xorg.get(), dialog);
    tap(xorg.get(), XK_Return);
    Window window = wait_for_window(xorg.get(), "endless", *run, 400);
    ASSERT_NE(0u, window) << run->error_output();
    EXPECT_TRUE(wait_for_mode(640, 480, *run)) << "the mode never changed";
    focus(xorg.get(), window);
    tap(xorg.get(), XK_Escape);
    EXPECT_EQ(0, run->wait(30)) << run->error_output();
    expect_mode_as_before("after the show");
}

TEST_F(WineFullScreen, TheScriptsOwnModeNumberGivesAWindowTheModesSize)
{
    // Number 5 is the 640x480 modeline; the switches' size gives way to it
    // and a window leaves the display alone.
    watch_root();
    write_pack("demo.dat", { { "demo.xml", "<demo title='numbered' visual_id='5'/>" } });
    auto run = start_windows_program({ "-windowed", "-320x240", "-nosound" }, on_xorg());
    Window window = wait_for_window(xorg.get(), "numbered", *run, 400);
    ASSERT_NE(0u, window) << run->error_output();
    XWindowAttributes attributes;
    XGetWindowAttributes(xorg.get(), window, &attributes);
    EXPECT_EQ(640, attributes.width);
    EXPECT_EQ(480, attributes.height);
    send_close_request(xorg.get(), window);
    EXPECT_EQ(0, run->wait(30)) << run->error_output();
    EXPECT_FALSE(root_took_size(640, 480));
    expect_mode_as_before("after the show");
}
