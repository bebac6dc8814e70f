// gtest before Xlib: Xlib defines macros (None, Bool) that gtest uses as names.
#include <gtest/gtest.h>

#include "Exception.h"
#include "Launcher.h"
#include "LauncherSession.h"
#include "LauncherSystem.h"
#include "PackWriter.h"
#include "TempDir.h"
#include "WindowLookup.h"

#include <GL/glx.h>
#include <X11/extensions/xf86vmode.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string constructor_message()
{
    try {
        Launcher launcher;
    } catch (NonFatalException* e) {
        return e->get_message();
    } catch (Exception* e) {
        return std::string("not NonFatalException: ") + e->get_message();
    }
    return "(nothing thrown)";
}

// Runs the probe with the stand-ins of one case on the loader's path and
// returns what it printed, with its exit status when that is not 0 (as
// after a sanitizer report, which goes to standard error).
std::string probe(const std::string& stand_in_case)
{
    std::string command = "LD_LIBRARY_PATH='" LAUNCHER_STAND_IN_DIR "/" + stand_in_case +
                          "' '" LAUNCHER_PROBE_PATH "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return "(popen failed)";
    std::string output;
    char buffer[256];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, count);
    // pclose gives the raw wait status, so any non-zero value, a sanitizer's exit code included,
    // is appended as it stands.
    int status = pclose(pipe);
    if (status != 0)
        output += "(exit status " + std::to_string(status) + ")";
    return output;
}

TEST(Launcher, WithoutGtkTheLoaderNamesTheMissingLibrary)
{
    EXPECT_EQ("libgdk-1.2.so.0: cannot open shared object file: No such file or directory",
              constructor_message());
}

TEST(Launcher, LoadsBothLibrariesAndKeepsThemLoaded)
{
    // With both libraries present the launcher loads them, and they are still loaded after it is
    // done.
    EXPECT_EQ("loaded\n"
              "libgdk-1.2.so.0 stays loaded\n"
              "libgtk-1.2.so.0 stays loaded\n",
              probe("complete"));
}

// The first name missing is reported first, then the loader's reason, and
// the libraries loaded so far are closed again.
TEST(Launcher, MissingLibraryOrFunctionIsNamedAndNothingStaysLoaded)
{
    const std::string dir = LAUNCHER_STAND_IN_DIR;
    struct Case {
        const char* stand_ins;
        std::string message;
    };
    // Each directory lacks one library, has a broken one, or has a library lacking one function;
    // the message starts with the missing name and goes on with the loader's own reason.
    const Case cases[] = {
        {"gdk_only", "libgtk-1.2.so.0: cannot open shared object file: No such file or directory"},
        {"not_a_library", "libgdk-1.2.so.0: " + dir + "/not_a_library/libgdk-1.2.so.0: file too short"},
        {"no_gdk_draw_rgb_32_image", "gdk_draw_rgb_32_image: " + dir +
                                         "/no_gdk_draw_rgb_32_image/libgdk-1.2.so.0: undefined symbol: "
                                         "gdk_draw_rgb_32_image"},
        {"no_gtk_set_locale",
         "gtk_set_locale: " + dir + "/no_gtk_set_locale/libgtk-1.2.so.0: undefined symbol: gtk_set_locale"},
    };
    for (const Case& c : cases)
        EXPECT_EQ("NonFatalException: " + c.message + "\n", probe(c.stand_ins)) << c.stand_ins;
}

} // namespace

namespace {

TEST(LauncherModes, CompareModeLinesOrdersTheRecordsByWidthThenHeight)
{
    struct Case {
        unsigned short width_a, height_a, width_b, height_b;
        int expected;
    };
    // Results are -1, 0 or 1, width first and height only on equal widths; the last two cases use
    // the ends of the unsigned short range, where 65535x1 still sorts after 1x65535.
    const Case cases[] = {
        { 640, 480, 800, 600, -1 },  { 800, 600, 640, 480, 1 },  { 640, 480, 640, 400, 1 },
        { 640, 400, 640, 480, -1 },  { 640, 480, 640, 480, 0 },  { 1280, 960, 1024, 1200, 1 },
        { 65535, 1, 1, 65535, 1 },   { 1, 65535, 1, 1, 1 },
    };
    for (const Case& c : cases) {
        XF86VidModeModeInfo a = {}, b = {};
        a.hdisplay = c.width_a;
        a.vdisplay = c.height_a;
        b.hdisplay = c.width_b;
        b.vdisplay = c.height_b;
        // qsort hands over pointers to the list's elements, which are
        // pointers themselves.
        XF86VidModeModeInfo* pa = &a;
        XF86VidModeModeInfo* pb = &b;
        EXPECT_EQ(c.expected, compare_mode_lines(&pa, &pb))
            << c.width_a << "x" << c.height_a << " vs " << c.width_b << "x" << c.height_b;
    }
}

// A screen's visuals as a test describes them, in place of XGetVisualInfo
// and glXGetConfig.
struct FakeVisual {
    unsigned long id;
    int colour, depth, stencil;
    int double_buffer = 1;
    int use_gl = 1;
    // The GLX attribute constants asked about are all non-zero, so the default 0 lets every
    // question succeed.
    int failing_attribute = 0;  // glXGetConfig fails for this one
};

// How the video-mode questions are answered: by the real server, or as a
// server without the extension, one whose mode query fails, or one that
// lists the given sizes.
enum class ModeAnswer { Server, NoExtension, QueryFails, Listed };

// Replaces the launcher's system seam: visuals always come from the test's list, while the mode
// questions go to the real server unless mode_answer says otherwise.
class FakeSystem : public LauncherSystem {
public:
    // infos is built parallel to facts, so the visual at index i of infos is described by
    // facts[i]; get_config relies on this.
    explicit FakeSystem(std::vector<FakeVisual> facts) : facts(std::move(facts))
    {
        for (const FakeVisual& f : this->facts) {
            XVisualInfo info = {};
            info.visualid = f.id;
            infos.push_back(info);
        }
    }

    bool has_mode_extension(Display* display) override
    {
        if (mode_answer == ModeAnswer::Server)
            return LauncherSystem::has_mode_extension(display);
        return mode_answer != ModeAnswer::NoExtension;
    }
    // Laid out as Xlib does: the pointers, then the records, in one block
    // that is there even for no modes. The real query may set the count
    // before it fails, so a failed one leaves the count of the sizes.
    bool get_modes(Display* display, int screen, int* count, XF86VidModeModeInfo*** modes) override
    {
        if (mode_answer == ModeAnswer::Server)
            return LauncherSystem::get_modes(display, screen, count, modes);
        // The count is set before the answer is chosen, so QueryFails returns false with the count
        // of the listed sizes, as the comment above describes.
        size_t n = mode_sizes.size();
        *count = static_cast<int>(n);
        if (mode_answer != ModeAnswer::Listed)
            return false;
        // One calloc block holds n pointers followed by n records, and at least one entry is
        // allocated so a list of zero modes still exists and is still freed; free_modes releases
        // it with a single free.
        size_t entry = sizeof(XF86VidModeModeInfo*) + sizeof(XF86VidModeModeInfo);
        handed_out = static_cast<XF86VidModeModeInfo**>(std::calloc(n ? n : 1, entry));
        XF86VidModeModeInfo* records = reinterpret_cast<XF86VidModeModeInfo*>(handed_out + n);
        for (size_t i = 0; i < n; ++i) {
            records[i].hdisplay = mode_sizes[i].first;
            records[i].vdisplay = mode_sizes[i].second;
            handed_out[i] = &records[i];
        }
        *modes = handed_out;
        return true;
    }
    // Says so on the run's output: the run is a child process.
    void free_modes(XF86VidModeModeInfo** modes) override
    {
        if (mode_answer == ModeAnswer::Server) {
            LauncherSystem::free_modes(modes);
            return;
        }
        if (!modes)
            return;
        // Printed to standard output, which becomes outcome.output, so tests see whether the
        // launcher freed the very block it was given.
        std::printf(modes == handed_out ? "mode list freed\n" : "unknown mode list freed\n");
        std::free(modes);
    }

    XVisualInfo* get_visuals(Display* display, long mask, XVisualInfo* pattern, int* count) override
    {
        // Any other question gets no visuals.
        *count = 0;
        // Only a screen-mask question about the default screen gets visuals; the pointer returned
        // is infos' own storage, which is why free_visuals does nothing.
        if (mask != VisualScreenMask || pattern->screen != DefaultScreen(display))
            return nullptr;
        *count = static_cast<int>(infos.size());
        return infos.empty() ? nullptr : infos.data();
    }
    void free_visuals(XVisualInfo*) override {}
    int get_config(Display*, XVisualInfo* visual, int attribute, int* value) override
    {
        // The visual must point into infos; the pointer difference gives its fact, so infos.data()
        // + 1 reads facts[1].
        const FakeVisual& f = facts[static_cast<size_t>(visual - infos.data())];
        // The failing attribute is checked before the switch, so any of the five questions can be
        // made to fail.
        if (attribute == f.failing_attribute)
            return GLX_BAD_ATTRIBUTE;
        switch (attribute) {
        case GLX_USE_GL: *value = f.use_gl; return 0;
        case GLX_DOUBLEBUFFER: *value = f.double_buffer; return 0;
        case GLX_STENCIL_SIZE: *value = f.stencil; return 0;
        case GLX_BUFFER_SIZE: *value = f.colour; return 0;
        case GLX_DEPTH_SIZE: *value = f.depth; return 0;
        }
        return GLX_BAD_ATTRIBUTE;
    }

    std::vector<FakeVisual> facts;
    std::vector<XVisualInfo> infos;
    ModeAnswer mode_answer = ModeAnswer::Server;
    std::vector<std::pair<unsigned short, unsigned short>> mode_sizes;
    // The last block get_modes handed out, compared by free_modes.
    XF86VidModeModeInfo** handed_out = nullptr;
};

// The window's tests need the mode list of a server with the video-mode
// extension.
class LauncherWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* name = std::getenv("DEMO_TEST_XORG_DISPLAY");
        if (!name)
            GTEST_SKIP() << "no Xorg dummy display (run as root under tests/env/with-servers.sh)";
        xorg = name;
        write_launcher_pack("<demo/>");
        write_file("sound-device", "");
        sound_device = (dir.path() / "sound-device").string();
    }

    // The launcher with a fixed visual list and an accessible sound device.
    std::function<void(Launcher&)> fixed(FakeSystem& system)
    {
        // The first device path does not exist and the second is the fixture's empty file, so
        // sound is offered; the pointer is sound_device's buffer, and the returned lambda keeps
        // only a reference, so the fixture and the system must outlive run_launcher.
        system.sound_devices[0] = "/nonexistent/dsp";
        system.sound_devices[1] = sound_device.c_str();
        return [&system](Launcher& launcher) { launcher.system = &system; };
    }

    TempDir dir;
    std::string xorg;
    std::string sound_device;
};

// Ids 0x21 and 0x22 appear as 33 and 34 in the report; the second has more colour bits, so it is
// preselected (history 1, visual_id=34).
const std::vector<FakeVisual> two_visuals = { { 0x21, 24, 24, 8 }, { 0x22, 32, 24, 8 } };

// The full report pins the widget tree and the order of events: OK pressed, main_quit, main
// returning, the window torn down, then one non-blocking iteration.
TEST_F(LauncherWindow, BuildsTheWidgetTreeAndReleasesItsWidgetsWithTheWindow)
{
    FakeSystem system(two_visuals);
    LauncherOutcome outcome = run_launcher(xorg, "press", fixed(system));
    EXPECT_EQ(0, outcome.status);
    // The untouched defaults: the last 640x480 entry, full screen, the best visual, and sound,
    // since the second device path exists.
    EXPECT_EQ("xres=640\nyres=480\nfullscreen=yes\nvisual_id=34\nsound=yes\n", outcome.output);
    EXPECT_EQ(
        "set_locale decimal_point=\".\"\n"
        "init argc=1\n"
        "main\n"
        "window type=dialog title=\"Nimbra demo configuration (GLX/X11)\" position=center modal=1 policy=0,0,0"
        " config=self\n"
        "  alignment \"alignment1\" refs=1 align=0.5,0.5 scale=1,1 added\n"
        "    vbox \"vbox2\" refs=1 homogeneous=0 spacing=0 added\n"
        "      hbox \"hbox2\" refs=1 homogeneous=0 spacing=10 border=5 packed(expand=1 fill=1 padding=0)\n"
        "        pixmap \"pixmap1\" refs=1 packed(expand=0 fill=1 padding=0) image=3x2 depth=24 refs=1"
        " gcs=1/1 released drawn=1 at=0,0 size=3x2 dither=none rowstride=12"
        " pixels=ff0000,00ff00,0000ff,ffffff,000000,804020\n"
        "        table \"table2\" refs=1 rows=6 columns=2 homogeneous=0 column_spacing=7"
        " packed(expand=1 fill=0 padding=0)\n"
        "          label \"spacefiller1\" text=\"\" refs=1 align=0,0.5"
        " cell(columns=0-1 rows=0-1 x=none y=expand|fill padding=0,0)\n"
        "          label \"res_label\" text=\"Screen resolution:\" refs=1 justify=left align=0,0.5"
        " cell(columns=0-1 rows=1-2 x=fill y=none padding=0,0)\n"
        "          option_menu \"res_menu\" refs=1 cell(columns=1-2 rows=1-2 x=fill y=none padding=0,0) history=6\n"
        "            menu hidden\n"
        "              item text=\"320x200\" xres=320 yres=200\n"
        "              item text=\"320x240\" xres=320 yres=240\n"
        "              item text=\"400x300\" xres=400 yres=300\n"
        "              item text=\"512x384\" xres=512 yres=384\n"
        "              item text=\"640x400\" xres=640 yres=400\n"
        "              item text=\"640x480\" xres=640 yres=480\n"
        "              item text=\"640x480\" xres=640 yres=480\n"
        "              item text=\"800x600\" xres=800 yres=600\n"
        "              item text=\"1024x768\" xres=1024 yres=768\n"
        "              item text=\"1280x960\" xres=1280 yres=960\n"
        "              item text=\"1280x1024\" xres=1280 yres=1024\n"
        "              item text=\"1600x1200\" xres=1600 yres=1200\n"
        "          label \"mode_label\" text=\"Window mode:\" refs=1 justify=left align=0,0.5"
        " cell(columns=0-1 rows=2-3 x=fill y=none padding=0,0)\n"
        "          option_menu \"fullscreenmenu\" refs=1 cell(columns=1-2 rows=2-3 x=fill y=none padding=0,0)"
        " history=0\n"
        "            menu hidden\n"
        "              item text=\"Fullscreen\" fullscreen=yes\n"
        "              item text=\"Windowed\" fullscreen=no\n"
        "          label \"vis_label\" text=\"OpenGL visual:\" refs=1 justify=left align=0,0.5"
        " cell(columns=0-1 rows=3-4 x=fill y=none padding=0,0)\n"
        "          option_menu \"visualmenu\" refs=1 cell(columns=1-2 rows=3-4 x=fill y=none padding=0,0) history=1\n"
        "            menu hidden\n"
        "              item text=\"24bpp, 24-bits Z-buffer\" visual_id=33\n"
        "              item text=\"32bpp, 24-bits Z-buffer\" visual_id=34\n"
        "          label \"sound_label\" text=\"Sound:\" refs=1 justify=left align=0,0.5"
        " cell(columns=0-1 rows=4-5 x=fill y=none padding=0,0)\n"
        "          option_menu \"soundmenu\" refs=1 cell(columns=1-2 rows=4-5 x=fill y=none padding=0,0)\n"
        "            menu hidden\n"
        "              item text=\"Yes\" sound=yes\n"
        "              item text=\"No\" sound=no\n"
        "          label \"spacefiller2\" text=\"\" refs=1 align=0,0.5"
        " cell(columns=0-1 rows=5-6 x=none y=expand padding=0,0)\n"
        "      hbox \"hbox4\" refs=1 homogeneous=0 spacing=0 border=4 packed(expand=0 fill=0 padding=0)\n"
        "        button \"ok\" text=\"Ninja!\" refs=1 packed(expand=1 fill=1 padding=1)\n"
        "press ok\n"
        "main_quit\n"
        "main returns\n"
        "disconnect window destroy\n"
        "hide window\n"
        "destroy window: released 17 data entries, 0 references left\n"
        "main_iteration_do blocking=0\n",
        outcome.report);
}


// The server's own modes, as the menu should list them: by width, then
// height, every refresh rate kept.
std::vector<std::string> sorted_server_modes(Display* display)
{
    // Lexicographic sorting of the pairs orders by width, then height, and keeps duplicates, as
    // the menu should; a failed query gives an empty list.
    int count = 0;
    XF86VidModeModeInfo** modes = nullptr;
    std::vector<std::pair<int, int>> sizes;
    if (XF86VidModeGetAllModeLines(display, DefaultScreen(display), &count, &modes)) {
        for (int i = 0; i < count; ++i)
            sizes.emplace_back(modes[i]->hdisplay, modes[i]->vdisplay);
        // The pointers and records come back in one allocation, so a single XFree releases them
        // all.
        XFree(modes);
    }
    std::sort(sizes.begin(), sizes.end());
    std::vector<std::string> entries;
    for (const auto& size : sizes) {
        std::string w = std::to_string(size.first), h = std::to_string(size.second);
        entries.push_back("text=\"" + w + "x" + h + "\" xres=" + w + " yres=" + h);
    }
    return entries;
}

TEST_F(LauncherWindow, ResolutionMenuListsTheServersModesSortedAndPreselectsTheLast640x480)
{
    Connection connection(xorg);
    ASSERT_NE(nullptr, connection.display);
    std::vector<std::string> expected = sorted_server_modes(connection.display);
    // The server lists its modes out of order and has two 640x480 modes.
    const std::string vga = "text=\"640x480\" xres=640 yres=480";
    // A precondition on the server's configuration: exactly two 640x480 modes.
    ASSERT_EQ(2, std::count(expected.begin(), expected.end(), vga));
    // The reverse find's base() points one past the match, so subtracting one more gives the index
    // of the last match: matches at 5 and 6 give 6, the history=6 in the full report above.
    int last_640x480 = static_cast<int>(std::find(expected.rbegin(), expected.rend(), vga).base() - expected.begin()) - 1;

    FakeSystem system(two_visuals);
    LauncherOutcome outcome = run_launcher(xorg, "press", fixed(system));
    MenuReport menu = menu_in_report(outcome.report, "res_menu");
    EXPECT_EQ(expected, menu.entries);
    EXPECT_EQ(last_640x480, menu.history);
    EXPECT_EQ(0u, outcome.output.find("xres=640\nyres=480\n")) << outcome.output;
}

// Errors the handler below has counted since the last reset; each delete resets it first.
int x_errors = 0;

// Returning 0 lets Xlib carry on, so a refused delete counts as an error instead of ending the
// test.
int count_x_error(Display*, XErrorEvent*)
{
    ++x_errors;
    return 0;
}

// Takes the server's 640x480 modes away for a while. The server refuses
// to delete the mode it is in.
class Without640x480 {
public:
    // Deletes every 640x480 mode line with a counting error handler in place; XSync makes the
    // server's error for that delete arrive before x_errors is read, and only lines deleted
    // without an error are kept for the destructor to restore. The previous handler is put back
    // afterwards.
    explicit Without640x480(Display* display) : display(display)
    {
        int count = 0;
        XF86VidModeModeInfo** modes = nullptr;
        if (!XF86VidModeGetAllModeLines(display, DefaultScreen(display), &count, &modes))
            return;
        int (*previous)(Display*, XErrorEvent*) = XSetErrorHandler(count_x_error);
        for (int i = 0; i < count; ++i) {
            if (modes[i]->hdisplay != 640 || modes[i]->vdisplay != 480)
                continue;
            x_errors = 0;
            XF86VidModeDeleteModeLine(display, DefaultScreen(display), modes[i]);
            XSync(display, False);
            if (x_errors == 0)
                removed.push_back(*modes[i]);
        }
        XSetErrorHandler(previous);
        XFree(modes);
    }
    ~Without640x480()
    {
        // Each removed mode is added back; XSync makes sure they are in place before the next test
        // asks for the list.
        for (XF86VidModeModeInfo& mode : removed)
            XF86VidModeAddModeLine(display, DefaultScreen(display), &mode, nullptr);
        XSync(display, False);
    }
    Display* display;
    std::vector<XF86VidModeModeInfo> removed;
};

TEST_F(LauncherWindow, WithoutA640x480ModeTheSmallestIsPreselected)
{
    Connection connection(xorg);
    ASSERT_NE(nullptr, connection.display);
    std::vector<std::string> expected;
    {
        Without640x480 without(connection.display);
        // Both 640x480 modes must have gone, so the server was not in either of them.
        ASSERT_EQ(2u, without.removed.size());
        expected = sorted_server_modes(connection.display);
        FakeSystem system(two_visuals);
        LauncherOutcome outcome = run_launcher(xorg, "press", fixed(system));
        MenuReport menu = menu_in_report(outcome.report, "res_menu");
        EXPECT_EQ(expected, menu.entries);
        // Without any 640x480 entry the first, smallest entry is preselected and written.
        EXPECT_EQ(0, menu.history);
        EXPECT_EQ(0u, outcome.output.find("xres=320\nyres=200\n")) << outcome.output;
    }
    // After the scope both modes are back, two entries more than in the reduced list.
    EXPECT_EQ(expected.size() + 2, sorted_server_modes(connection.display).size());
}

TEST_F(LauncherWindow, ChosenEntriesAreWrittenInPlaceOfThePreselectedOnes)
{
    FakeSystem system(two_visuals);
    // Entry 7 is 800x600 in the sorted list.
    LauncherOutcome outcome =
        run_launcher(xorg, "res_menu=7 fullscreenmenu=1 visualmenu=0 soundmenu=1 press", fixed(system));
    EXPECT_EQ(0, outcome.status);
    EXPECT_EQ("xres=800\nyres=600\nfullscreen=no\nvisual_id=33\nsound=no\n", outcome.output);
    EXPECT_EQ("text=\"800x600\" xres=800 yres=600", menu_in_report(outcome.report, "res_menu").entries.at(7));
}

TEST_F(LauncherWindow, ClosingTheWindowEndsTheProcessWithZeroAndWritesNothing)
{
    FakeSystem system(two_visuals);
    LauncherOutcome outcome = run_launcher(xorg, "close", fixed(system));
    // The close ends the child inside run with status 0, so no settings are printed.
    EXPECT_EQ(0, outcome.status);
    EXPECT_EQ("", outcome.output);
    const std::string tail = "close\nexit 0\n";
    ASSERT_GE(outcome.report.size(), tail.size());
    EXPECT_EQ(tail, outcome.report.substr(outcome.report.size() - tail.size()));
}

// The visual menu's entries, its preselected entry and the visual_id the
// untouched window writes, or the launcher's error.
TEST_F(LauncherWindow, VisualMenuHasOneEntryPerUsablePairAndPreselectsTheBest)
{
    struct Case {
        const char* name;
        std::vector<FakeVisual> visuals;
        std::vector<std::string> entries;
        int preselected;
        std::string output;
    };
    // The launcher's text when no visual qualifies; it is a FatalException.
    const std::string none = "FatalException: No usable visuals!\n";
    FakeVisual single_buffered = { 0x30, 24, 24, 8 };
    single_buffered.double_buffer = 0;
    FakeVisual no_gl = { 0x31, 32, 24, 8 };
    no_gl.use_gl = 0;
    FakeVisual depth_unknown = { 0x32, 32, 32, 8 };
    depth_unknown.failing_attribute = GLX_DEPTH_SIZE;
    FakeVisual stencil_unknown = { 0x33, 32, 32, 8 };
    stencil_unknown.failing_attribute = GLX_STENCIL_SIZE;
    // Entries follow the order of the visual list, one per (colour, z-buffer) pair, the first
    // visual standing for it; visuals with too small a stencil are left out. The best pair has
    // more colour bits first, then the deeper z-buffer: in the first case (32,24) with id 36 beats
    // (32,16) with id 37, and 0x21, with no stencil, is not listed.
    const Case cases[] = {
        { "pairs listed once, first visual standing for each",
          { { 0x21, 16, 16, 0 }, { 0x22, 24, 24, 8 }, { 0x23, 24, 24, 8 }, { 0x24, 32, 24, 8 }, { 0x25, 32, 16, 8 } },
          { "text=\"24bpp, 24-bits Z-buffer\" visual_id=34", "text=\"32bpp, 24-bits Z-buffer\" visual_id=36",
            "text=\"32bpp, 16-bits Z-buffer\" visual_id=37" },
          1, "visual_id=36\n" },
        { "equal colour bits: the later, deeper z-buffer wins",
          { { 0x40, 24, 16, 8 }, { 0x41, 24, 24, 8 }, { 0x42, 16, 32, 4 } },
          { "text=\"24bpp, 16-bits Z-buffer\" visual_id=64", "text=\"24bpp, 24-bits Z-buffer\" visual_id=65",
            "text=\"16bpp, 32-bits Z-buffer\" visual_id=66" },
          1, "visual_id=65\n" },
        { "more colour bits win over a deeper z-buffer",
          { { 0x50, 24, 24, 8 }, { 0x51, 32, 16, 8 } },
          { "text=\"24bpp, 24-bits Z-buffer\" visual_id=80", "text=\"32bpp, 16-bits Z-buffer\" visual_id=81" },
          1, "visual_id=81\n" },
        { "single-buffered, no GL and unanswered questions are passed over",
          { single_buffered, no_gl, depth_unknown, stencil_unknown, { 0x34, 16, 16, 4 } },
          { "text=\"16bpp, 16-bits Z-buffer\" visual_id=52" }, 0, "visual_id=52\n" },
        { "only single-buffered visuals", { single_buffered }, {}, -1, none },
        { "no visual with a 4-bit stencil", { { 0x60, 24, 24, 3 }, { 0x61, 32, 24, 0 } }, {}, -1, none },
        { "no visuals at all", {}, {}, -1, none },
    };
    for (const Case& c : cases) {
        FakeSystem system(c.visuals);
        LauncherOutcome outcome = run_launcher(xorg, "press", fixed(system));
        EXPECT_EQ(0, outcome.status) << c.name;
        // These cases end with the printed exception; the status is still 0 because the child
        // always leaves with _exit(0).
        if (c.output == none) {
            EXPECT_EQ(none, outcome.output) << c.name;
            // Never shown: the error comes before the main loop.
            EXPECT_EQ(std::string::npos, outcome.report.find("main")) << c.name;
            continue;
        }
        MenuReport menu = menu_in_report(outcome.report, "visualmenu");
        EXPECT_EQ(c.entries, menu.entries) << c.name;
        EXPECT_EQ(c.preselected, menu.history) << c.name;
        EXPECT_NE(std::string::npos, outcome.output.find(c.output)) << c.name << "\n" << outcome.output;
    }
}

// The real server's visuals: every entry a double-buffered GL visual with
// a stencil, one per pair, the preselected one the best of them.
TEST_F(LauncherWindow, VisualMenuFromTheServersOwnVisuals)
{
    Connection connection(xorg);
    ASSERT_NE(nullptr, connection.display);
    // No setup: the real system seam answers with the server's own visuals.
    LauncherOutcome outcome = run_launcher(xorg, "press");
    MenuReport menu = menu_in_report(outcome.report, "visualmenu");
    ASSERT_FALSE(menu.entries.empty()) << outcome.output;
    std::vector<std::pair<int, int>> pairs;
    for (const std::string& entry : menu.entries) {
        int colour = 0, depth = 0;
        unsigned long id = 0;
        // Each entry must parse back into its colour bits, z-buffer bits and visual id.
        ASSERT_EQ(3, std::sscanf(entry.c_str(), "text=\"%dbpp, %d-bits Z-buffer\" visual_id=%lu", &colour, &depth,
                                 &id))
            << entry;
        XVisualInfo pattern = {};
        pattern.visualid = id;
        int count = 0;
        XVisualInfo* info = XGetVisualInfo(connection.display, VisualIDMask, &pattern, &count);
        ASSERT_NE(nullptr, info) << entry;
        int value = 0;
        EXPECT_TRUE(glXGetConfig(connection.display, info, GLX_DOUBLEBUFFER, &value) == 0 && value) << entry;
        EXPECT_TRUE(glXGetConfig(connection.display, info, GLX_STENCIL_SIZE, &value) == 0 && value >= 4) << entry;
        EXPECT_TRUE(glXGetConfig(connection.display, info, GLX_BUFFER_SIZE, &value) == 0 && value == colour)
            << entry;
        EXPECT_TRUE(glXGetConfig(connection.display, info, GLX_DEPTH_SIZE, &value) == 0 && value == depth) << entry;
        XFree(info);
        // Each (colour, depth) pair may appear only once.
        EXPECT_EQ(pairs.end(), std::find(pairs.begin(), pairs.end(), std::make_pair(colour, depth))) << entry;
        pairs.emplace_back(colour, depth);
    }
    ASSERT_GE(menu.history, 0);
    // max_element over the pairs compares colour first, then depth, the same order the fake cases
    // above show for the preselection.
    EXPECT_EQ(*std::max_element(pairs.begin(), pairs.end()), pairs[static_cast<size_t>(menu.history)]);
    const std::string& best = menu.entries[static_cast<size_t>(menu.history)];
    // The written visual_id is the preselected entry's.
    EXPECT_NE(std::string::npos, outcome.output.find(best.substr(best.find("visual_id=")))) << outcome.output;
}

TEST_F(LauncherWindow, SoundMenuOffersYesOnlyWithAnAccessibleDevice)
{
    struct Case {
        bool first, second;  // which of the two device paths exists
        std::vector<std::string> entries;
        std::string sound;
    };
    // "Yes" is offered when either device path exists; no entry is set on the menu, so the first
    // entry decides the written value.
    const Case cases[] = {
        { true, false, { "text=\"Yes\" sound=yes", "text=\"No\" sound=no" }, "sound=yes\n" },
        { false, true, { "text=\"Yes\" sound=yes", "text=\"No\" sound=no" }, "sound=yes\n" },
        { true, true, { "text=\"Yes\" sound=yes", "text=\"No\" sound=no" }, "sound=yes\n" },
        { false, false, { "text=\"No\" sound=no" }, "sound=no\n" },
    };
    for (const Case& c : cases) {
        FakeSystem system(two_visuals);
        system.sound_devices[0] = c.first ? sound_device.c_str() : "/nonexistent/dsp";
        system.sound_devices[1] = c.second ? sound_device.c_str() : "/nonexistent/sound/dsp";
        // No fixed() here, which would overwrite the case's device paths.
        LauncherOutcome outcome = run_launcher(xorg, "press", [&system](Launcher& l) { l.system = &system; });
        MenuReport menu = menu_in_report(outcome.report, "soundmenu");
        EXPECT_EQ(c.entries, menu.entries) << c.first << c.second;
        EXPECT_EQ(-1, menu.history);
        const std::string& out = outcome.output;
        // The last "sound=" in the output starts the final setting line.
        ASSERT_NE(std::string::npos, out.rfind("sound=")) << out;
        EXPECT_EQ(c.sound, out.substr(out.rfind("sound="))) << out;
    }
}

// Each makes the launcher give up before its window is shown, with a
// reason the settings step prints.
TEST_F(LauncherWindow, FallbackReasons)
{
    struct Case {
        const char* name;
        int picture_bpp;  // 0: no picture in the pack
        const char* display;
        std::string output;
    };
    // The display the test process itself runs on; the cases below use it as a server without the
    // video-mode extension.
    const char* xvfb = std::getenv("DISPLAY");
    ASSERT_NE(nullptr, xvfb);
    const Case cases[] = {
        { "24-bit picture", 24, xorg.c_str(), "NonFatalException: Launcher logo must be 32bpp\n" },
        { "no picture", 0, xorg.c_str(), "NonFatalException: launcherlogo.png not found\n" },
        { "no X server", 32, ":999", "NonFatalException: cannot open the X display\n" },
        // Nothing from Xlib on standard error either.
        { "no video-mode extension", 32, xvfb, "NonFatalException: the X server has no video-mode extension\n" },
        // The picture comes before the mode list.
        { "24-bit picture and no video-mode extension", 24, xvfb, "NonFatalException: Launcher logo must be 32bpp\n" },
    };
    for (const Case& c : cases) {
        write_launcher_pack("<demo/>", c.picture_bpp);
        FakeSystem system(two_visuals);
        LauncherOutcome outcome = run_launcher(c.display, "press", fixed(system));
        EXPECT_EQ(0, outcome.status) << c.name;
        EXPECT_EQ(c.output, outcome.output) << c.name;
        // The launcher gave up before GTK's main loop ran.
        EXPECT_EQ(std::string::npos, outcome.report.find("main")) << c.name;
    }
}

// Mode lists no test server has; whatever list the server hands out is
// freed, also when the launcher gives up.
TEST_F(LauncherWindow, ModeListFromTheSystem)
{
    struct Case {
        const char* name;
        ModeAnswer answer;
        std::vector<std::pair<unsigned short, unsigned short>> sizes;
        std::vector<std::string> entries;
        int preselected;
        std::string output;
    };
    const std::string vga = "text=\"640x480\" xres=640 yres=480";
    // The listed sizes arrive unsorted; the menu sorts them, keeps both 640x480 entries and
    // preselects the second of them, index 1, and the list is freed before the settings are
    // printed. A failing query hands out no list, so nothing is freed.
    const Case cases[] = {
        { "two refresh rates of 640x480 among others",
          ModeAnswer::Listed,
          { { 1024, 768 }, { 800, 600 }, { 640, 480 }, { 640, 480 }, { 1280, 1024 }, { 1280, 960 } },
          { vga, vga, "text=\"800x600\" xres=800 yres=600", "text=\"1024x768\" xres=1024 yres=768",
            "text=\"1280x960\" xres=1280 yres=960", "text=\"1280x1024\" xres=1280 yres=1024" },
          1,
          "mode list freed\nxres=640\nyres=480\nfullscreen=yes\nvisual_id=34\nsound=yes\n" },
        { "no modes listed", ModeAnswer::Listed, {}, {}, -1,
          "mode list freed\nNonFatalException: the X server lists no video modes\n" },
        { "mode query fails after counting three modes", ModeAnswer::QueryFails,
          { { 640, 480 }, { 800, 600 }, { 1024, 768 } }, {}, -1,
          "NonFatalException: the X server lists no video modes\n" },
        { "no video-mode extension", ModeAnswer::NoExtension, {}, {}, -1,
          "NonFatalException: the X server has no video-mode extension\n" },
    };
    for (const Case& c : cases) {
        FakeSystem system(two_visuals);
        system.mode_answer = c.answer;
        system.mode_sizes = c.sizes;
        LauncherOutcome outcome = run_launcher(xorg, "press", fixed(system));
        EXPECT_EQ(0, outcome.status) << c.name;
        EXPECT_EQ(c.output, outcome.output) << c.name;
        // Cases without entries are the ones where the launcher gives up, so its window is never
        // shown.
        if (c.entries.empty()) {
            EXPECT_EQ(std::string::npos, outcome.report.find("main")) << c.name;
            continue;
        }
        MenuReport menu = menu_in_report(outcome.report, "res_menu");
        EXPECT_EQ(c.entries, menu.entries) << c.name;
        EXPECT_EQ(c.preselected, menu.history) << c.name;
    }
}

} // namespace
