#include "Demo.h"
#include "Event.h"
#include "Factory.h"
#include "ParamMap.h"
#include "PictureEncoder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Stands in for the demo element's handler and keeps the settings keys it
// was given.
class SettingsProbe : public Event {
public:
    SettingsProbe(Demo* demo, const char* title, const char* element, ParamMap* attributes)
        : Event(demo, title, element, attributes, nullptr)
    {
        seen.clear();
        for (const char* key : { "fullscreen", "xres", "yres", "depth", "zbuffer", "visual_id" })
            seen[key] = attributes->has(key) ? attributes->get_string(key) : "(none)";
    }
    static std::map<std::string, std::string> seen;
};

std::map<std::string, std::string> SettingsProbe::seen;

std::map<std::string, std::string> settings_of(std::vector<std::string> args, const std::string& script)
{
    args.insert(args.begin(), "demoplayer-win32.exe");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    Demo demo(static_cast<int>(args.size()), argv.data());
    demo.add_factory(HandlerFactory<SettingsProbe>::registered_as("demo"));
    BytesFile file(script);
    demo.parse_script(&file);
    return SettingsProbe::seen;
}

// The code of the quit message waiting in the queue, or -1 when none is.
int take_quit_code()
{
    MSG message;
    if (!PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE))
        return -1;
    return static_cast<int>(message.wParam);
}

} // namespace

TEST(WindowsSettingsStep, WithoutArgumentsTheRecordGivesTheSettingsAndTheDialogsQuitIsQueued)
{
    take_quit_code();
    // The element's own values give way to the record's.
    auto seen = settings_of({}, "<demo title='x' xres='800' visual_id='7' fullscreen='no'/>");
    EXPECT_EQ("yes", seen["fullscreen"]);
    EXPECT_EQ("0", seen["xres"]);
    EXPECT_EQ("0", seen["yres"]);
    EXPECT_EQ("32", seen["zbuffer"]);
    EXPECT_EQ("0", seen["visual_id"]);
    EXPECT_EQ("(none)", seen["depth"]);
    // Without the dialog: the course of one that cannot be created.
    EXPECT_EQ(1, take_quit_code());
}

TEST(WindowsSettingsStep, SwitchesAreAppliedSilentlyWithoutTheLauncher)
{
    take_quit_code();
    auto seen = settings_of({ "-windowed", "-800x600", "-z24" }, "<demo title='x'/>");
    EXPECT_EQ("no", seen["fullscreen"]);
    EXPECT_EQ("800", seen["xres"]);
    EXPECT_EQ("600", seen["yres"]);
    EXPECT_EQ("32", seen["depth"]);
    EXPECT_EQ("24", seen["zbuffer"]);
    EXPECT_EQ("(none)", seen["visual_id"]);
    EXPECT_EQ(-1, take_quit_code());
}
