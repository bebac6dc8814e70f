/*
 * Runs the player's settings step in this process rather than in a child. The launcher's sources
 * of display modes and sound devices are replaced by fakes, and probe handlers are registered for
 * the demo and music elements. A small script is then parsed while a DialogDriver picks dialog
 * entries and clicks button 1001. The checks compare the settings attributes that reached the demo
 * element's handler, and whether the music handler was built. The cases share the static probe
 * fields, the global mode list, the Launcher statics and the LauncherSettings record, so each case
 * resets them first, and the Launcher statics are put back at the end.
 */
#include "Demo.h"
#include "DialogDriver.h"
#include "Event.h"
#include "Factory.h"
#include "Launcher.h"
#include "LauncherSettings.h"
#include "PackWriter.h"
#include "ParamMap.h"
#include "PictureEncoder.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const int window_mode_id = 1003;
const int sound_id = 1004;
const int screen_mode_id = 1006;
const int zbuffer_id = 1016;

// The settings keys the demo element's handler was built with.
class SettingsProbe : public Event {
public:
    // Each of the six keys is recorded as key=value, with "-" when absent and a trailing space.
    // That is why the expected strings get a final " ".
    SettingsProbe(Demo* demo, const char* title, const char* element, ParamMap* attributes)
        : Event(demo, title, element, attributes, nullptr)
    {
        // Only the most recently built demo handler's keys are kept.
        seen.clear();
        for (const char* key : {"fullscreen", "xres", "yres", "depth", "zbuffer", "visual_id"}) {
            const char* value = static_cast<const char*>(attributes->lookup(key));
            seen += std::string(key) + "=" + (value ? value : "-") + " ";
        }
    }
    static std::string seen;
};
std::string SettingsProbe::seen;

class MusicProbe : public Event {
public:
    MusicProbe(Demo* demo, const char* title, const char* element, ParamMap* attributes)
        : Event(demo, title, element, attributes, nullptr)
    {
        // Counting constructions shows whether the script's music element got a handler; the
        // no-sound case expects 0.
        ++made;
    }
    static int made;
};
int MusicProbe::made = 0;

// The modes the fake source reports; each case sets them before parsing.
std::vector<DisplayMode> modes;

bool list_modes(std::uint32_t number, DisplayMode* mode)
{
    // Returning false past the last entry ends the listing.
    if (number >= modes.size())
        return false;
    *mode = modes[number];
    return true;
}

// Reports two devices to the dialog: the first with a null GUID, the second with a made-up one.
void one_card(Launcher::SoundCallback callback, void* context)
{
    GUID card = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    callback(nullptr, "Primary Sound Driver", "", context);
    callback(&card, "Card", "", context);
}

// A dialog control and the entry index to select in it.
struct Choice {
    int id;
    int index;
};

struct StepCase {
    const char* name;
    std::vector<const char*> args;
    std::vector<DisplayMode> modes;
    std::vector<Choice> choices;
    const char* demo_attributes;
    bool dialog;
    std::string keys;  // "current" stands for the display's current mode
    int music;
    int dialog_id = 101;  // one the program lacks cannot be created
    bool quit = false;    // a quit message with code 1 ends the show at once
};

std::string current_mode_keys()
{
    DEVMODEA mode = {};
    mode.dmSize = sizeof mode;
    // Taken from the display's real current settings, so the expected string matches whatever mode
    // this machine runs in.
    EXPECT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode));
    EXPECT_GT(mode.dmPelsWidth, 0u);
    return "xres=" + std::to_string(mode.dmPelsWidth) + " yres=" + std::to_string(mode.dmPelsHeight)
        + " depth=" + std::to_string(mode.dmBitsPerPel);
}

TEST(SettingsStepTest, TheDialogsChoicesBecomeTheDemoElementsSettings)
{
    TempDir dir;
    PNGOptions options;
    write_pack("demo.dat", {PackEntry("launcherlogo.png", encode_png(1, 1, options, {9, 9, 9}))});
    Launcher::mode_source = list_modes;
    Launcher::sound_source = one_card;
    const std::vector<DisplayMode> two = {{640, 480, 16, 0}, {320, 200, 8, 0}, {800, 600, 32, 60}};
    // Selecting screen-mode entry 1 gives visual_id=2, the mode's number in the list rather than
    // the entry index. The script's own fullscreen, xres and visual_id values are replaced, while
    // its depth stays.
    const StepCase cases[] = {
        {"preselected choices", {}, two, {}, "", true,
         "fullscreen=yes xres=0 yres=0 depth=- zbuffer=32 visual_id=0", 1},
        {"windowed, 16-bit z-buffer, the mode after a gap, no sound", {}, two,
         {{window_mode_id, 1}, {zbuffer_id, 0}, {screen_mode_id, 1}, {sound_id, 2}}, "", true,
         "fullscreen=no xres=0 yres=0 depth=- zbuffer=16 visual_id=2", 0},
        {"the element's own values are replaced", {}, two, {{zbuffer_id, 1}},
         "fullscreen=\"no\" xres=\"1024\" visual_id=\"9\" depth=\"16\"", true,
         "fullscreen=yes xres=0 yres=0 depth=16 zbuffer=24 visual_id=0", 1},
        {"no mode to choose: the current one, without a mode number", {}, {{640, 480, 8, 60}}, {},
         "visual_id=\"9\"", true, "fullscreen=yes current zbuffer=32 visual_id=-", 1},
        {"switches: no dialog", {"-windowed", "-800x600"}, two, {}, "", false,
         "fullscreen=no xres=800 yres=600 depth=32 zbuffer=16 visual_id=-", 1},
        {"a dialog that cannot be created: the record's first values", {}, two, {}, "", false,
         "fullscreen=yes xres=0 yres=0 depth=- zbuffer=32 visual_id=0", 1, 999, true},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        modes = c.modes;
        // In the 999 case no dialog can be created. A quit message with code 1 is then expected,
        // and the record's first values reach the handler.
        Launcher::dialog_id = c.dialog_id;
        // As a run starts: the record as first made.
        LauncherSettings* record = LauncherSettings::instance();
        record->sound_device = nullptr;
        record->fullscreen = true;
        record->mode = 0;
        record->zbuffer = 32;
        // Built like main's argv, null-terminated; the casts only drop const, because Demo takes
        // char**.
        std::vector<char*> argv = {const_cast<char*>("demoplayer-win32.exe")};
        for (const char* arg : c.args)
            argv.push_back(const_cast<char*>(arg));
        argv.push_back(nullptr);
        // The count leaves out the terminating nullptr.
        Demo demo(static_cast<int>(argv.size() - 1), argv.data());
        demo.add_factory(HandlerFactory<SettingsProbe>::registered_as("demo"));
        demo.add_factory(HandlerFactory<MusicProbe>::registered_as("music"));
        std::string script = std::string("<lpp><demo title=\"t\" ") + c.demo_attributes
            + "/><music title=\"m\"/></lpp>";
        BytesFile file(script);
        SettingsProbe::seen.clear();
        MusicProbe::made = 0;
        std::string error;
        DialogDriver driver;
        // Selects each choice, then clicks button 1001 to confirm the dialog.
        driver.act = [&](HWND dialog) {
            for (const Choice& choice : c.choices)
                select_entry(dialog, choice.id, choice.index);
            click(dialog, 1001);
        };
        // The parse runs inside the driver, which answers the dialog as it shows. An error thrown
        // as an Exception pointer is kept, so an empty string means success.
        driver.run([&] {
            try {
                demo.parse_script(&file);
            } catch (Exception* e) {
                error = e->get_message();
            }
        });
        EXPECT_EQ(error, "");
        EXPECT_EQ(driver.shown, c.dialog);
        EXPECT_EQ(driver.quit_posted, c.quit);
        EXPECT_EQ(driver.quit_code, c.quit ? 1 : 0);
        std::string keys = c.keys;
        size_t current = keys.find("current");
        // "current" is 7 characters, replaced by the real xres, yres and depth.
        if (current != std::string::npos)
            keys.replace(current, 7, current_mode_keys());
        EXPECT_EQ(SettingsProbe::seen, keys + " ");
        EXPECT_EQ(MusicProbe::made, c.music);
    }
    // Puts the real mode and sound sources and the dialog id back, so that later tests see the
    // normal launcher.
    Launcher::mode_source = Launcher::system_modes;
    Launcher::sound_source = Launcher::system_sound_devices;
    Launcher::dialog_id = 101;
    LauncherSettings::instance()->sound_device = nullptr;
}

// The settings keys of a parse with these switches, where no dialog shows.
std::string settings_with(std::vector<std::string> args, const std::string& script)
{
    // args is taken by value and receives the program name before any pointers are taken. argv
    // points into args, which must therefore stay unchanged while argv is in use.
    args.insert(args.begin(), "demoplayer-win32.exe");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    Demo demo(static_cast<int>(args.size()), argv.data());
    demo.add_factory(HandlerFactory<SettingsProbe>::registered_as("demo"));
    BytesFile file(script);
    // No catch here: a parse error propagates and fails the calling test.
    demo.parse_script(&file);
    return SettingsProbe::seen;
}

TEST(SettingsStepTest, SwitchesAreAppliedSilentlyWithoutTheLauncher)
{
    MSG message;
    // Removes any WM_QUIT left over from earlier tests, so that the check below sees only what
    // this parse posts.
    while (PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    EXPECT_EQ(settings_with({"-windowed", "-800x600", "-z24"}, "<demo title='x'/>"),
              "fullscreen=no xres=800 yres=600 depth=32 zbuffer=24 visual_id=- ");
    // Switches apply without the dialog and must not post a quit message.
    EXPECT_FALSE(PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

} // namespace
