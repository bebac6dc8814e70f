// gtest before Xlib: Xlib defines macros (None, Bool) that gtest uses as names.
#include <gtest/gtest.h>

#include "Exception.h"
#include "Launcher.h"
#include "LauncherSession.h"
#include "LauncherSystem.h"
#include "PackWriter.h"
#include "TempDir.h"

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
    EXPECT_EQ("loaded\n"
              "libgdk-1.2.so.0 stays loaded\n"
              "libgtk-1.2.so.0 stays loaded\n",
              probe("complete"));
}

// The first name missing is reported with the loader's own text, and the
// libraries loaded so far are closed again.
TEST(Launcher, MissingLibraryOrFunctionIsNamedAndNothingStaysLoaded)
{
    const std::string dir = LAUNCHER_STAND_IN_DIR;
    struct Case {
        const char* stand_ins;
        std::string message;
    };
    const Case cases[] = {
        {"gdk_only", "libgtk-1.2.so.0: cannot open shared object file: No such file or directory"},
        {"no_gdk_draw_rgb_32_image",
         dir + "/no_gdk_draw_rgb_32_image/libgdk-1.2.so.0: undefined symbol: gdk_draw_rgb_32_image"},
        {"no_gtk_set_locale", dir + "/no_gtk_set_locale/libgtk-1.2.so.0: undefined symbol: gtk_set_locale"},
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
        EXPECT_EQ(c.expected, Launcher::compare_mode_lines(&pa, &pb))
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
    int failing_attribute = 0;  // glXGetConfig fails for this one
};

class FakeSystem : public LauncherSystem {
public:
    explicit FakeSystem(std::vector<FakeVisual> facts) : facts(std::move(facts))
    {
        for (const FakeVisual& f : this->facts) {
            XVisualInfo info = {};
            info.visualid = f.id;
            infos.push_back(info);
        }
    }

    XVisualInfo* get_visuals(Display* display, long mask, XVisualInfo* pattern, int* count) override
    {
        // Any other question gets no visuals.
        *count = 0;
        if (mask != VisualScreenMask || pattern->screen != DefaultScreen(display))
            return nullptr;
        *count = static_cast<int>(infos.size());
        return infos.empty() ? nullptr : infos.data();
    }
    void free_visuals(XVisualInfo*) override {}
    int get_config(Display*, XVisualInfo* visual, int attribute, int* value) override
    {
        const FakeVisual& f = facts[static_cast<size_t>(visual - infos.data())];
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
        system.sound_devices[0] = "/nonexistent/dsp";
        system.sound_devices[1] = sound_device.c_str();
        return [&system](Launcher& launcher) { launcher.system = &system; };
    }

    TempDir dir;
    std::string xorg;
    std::string sound_device;
};

const std::vector<FakeVisual> two_visuals = { { 0x21, 24, 24, 8 }, { 0x22, 32, 24, 8 } };

TEST_F(LauncherWindow, BuildsTheWidgetTreeAndReleasesItsWidgetsWithTheWindow)
{
    FakeSystem system(two_visuals);
    LauncherOutcome outcome = run_launcher(xorg, "press", fixed(system));
    EXPECT_EQ(0, outcome.status);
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

} // namespace
