#include "DialogDriver.h"
#include "Launcher.h"
#include "LauncherSettings.h"
#include "PackWriter.h"
#include "PictureEncoder.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

namespace {

const int ninja_id = 1001;
const int wuss_id = 1002;
const int screen_mode_id = 1006;

bool one_mode(std::uint32_t number, DisplayMode* mode)
{
    if (number > 0)
        return false;
    *mode = {640, 480, 32, 0};
    return true;
}

void no_devices(Launcher::SoundCallback, void*) {}

// Presses and releases the keys in order as keyboard input, then releases
// any still held (in reverse order): {VK_MENU, VK_F4} is Alt+F4.
void press(const std::vector<WORD>& keys)
{
    std::vector<INPUT> inputs;
    for (WORD key : keys) {
        INPUT input = {};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key;
        inputs.push_back(input);
    }
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
        INPUT input = {};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = *key;
        input.ki.dwFlags = KEYEVENTF_KEYUP;
        inputs.push_back(input);
    }
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// Shows the dialog in this process and lets act end it.
void show_dialog(const std::function<void(HWND)>& act)
{
    Launcher::mode_source = one_mode;
    Launcher::sound_source = no_devices;
    TempDir dir;
    PNGOptions options;
    write_pack("demo.dat", {PackEntry("launcherlogo.png", encode_png(1, 1, options, {1, 2, 3}))});
    DialogDriver driver;
    driver.act = act;
    driver.run();
    Launcher::mode_source = Launcher::system_modes;
    Launcher::sound_source = Launcher::system_sound_devices;
}

// Each runs alone in a child process: the ways out of the dialog that end
// the process. Returning from the dialog is a failure (status 3).
void must_not_return(const std::function<void(HWND)>& act)
{
    show_dialog(act);
    std::_Exit(3);
}

TEST(DialogExitTest, DISABLED_Wuss)
{
    must_not_return([](HWND dialog) { click(dialog, wuss_id); });
}

TEST(DialogExitTest, DISABLED_CloseBox)
{
    // What the caption's close button sends.
    must_not_return([](HWND dialog) { PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); });
}

TEST(DialogExitTest, DISABLED_AltF4OnAComboBox)
{
    must_not_return([](HWND dialog) {
        SetFocus(GetDlgItem(dialog, screen_mode_id));
        press({VK_MENU, VK_F4});
    });
}

TEST(DialogExitTest, DISABLED_AltF4OnAButton)
{
    must_not_return([](HWND dialog) {
        SetFocus(GetDlgItem(dialog, ninja_id));
        press({VK_MENU, VK_F4});
    });
}

TEST(DialogExitTest, WussCloseBoxAndAltF4EndTheProcessWithStatusZero)
{
    for (const char* test :
         {"DISABLED_Wuss", "DISABLED_CloseBox", "DISABLED_AltF4OnAComboBox", "DISABLED_AltF4OnAButton"}) {
        SCOPED_TRACE(test);
        EXPECT_EQ(run_test_in_fresh_process(std::string("DialogExitTest.") + test), 0);
    }
}

TEST(DialogExitTest, EscapeIsIgnoredAndEnterPressesNinja)
{
    LauncherSettings* record = LauncherSettings::instance();
    record->zbuffer = 0;
    bool quit = true;
    show_dialog([](HWND) { press({VK_ESCAPE}), press({VK_RETURN}); });
    MSG message;
    quit = PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != 0;
    EXPECT_FALSE(quit);
    EXPECT_EQ(record->zbuffer, 32u) << "Ninja! was not pressed";
}

} // namespace
