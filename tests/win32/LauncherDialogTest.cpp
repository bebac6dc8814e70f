/*
 * Drives the launcher dialog through DialogDriver, feeding it display modes and sound devices from
 * fake sources. It checks what each combo box lists and preselects, and what LauncherSettings
 * records once "Ninja!" is pressed. The fixture writes a demo.dat pack holding launcherlogo.png
 * into a temporary directory and swaps Launcher::mode_source and sound_source for the fakes.
 * TearDown puts back the system sources so later tests see real hardware. Each table-driven case
 * resets the settings record to values no case expects before running the dialog, so every checked
 * field shows a value the dialog wrote. A last test compares the dialog with what Windows and
 * DirectSound themselves report.
 */
#include "DialogDriver.h"
#include "Exception.h"
#include "Launcher.h"
#include "LauncherSettings.h"
#include "PackWriter.h"
#include "PictureEncoder.h"
#include "TempDir.h"

#include <dsound.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Control ids in dialog 101: the window-mode, sound-device, screen-mode and z-buffer combo boxes;
// 1001, passed to click below, is the "Ninja!" button.
const int window_mode_id = 1003;
const int sound_id = 1004;
const int screen_mode_id = 1006;
const int zbuffer_id = 1016;

// Modes handed out by list_fake_modes; each case replaces them before the dialog runs.
std::vector<DisplayMode> fake_modes;

// Fake mode source: answers index number with the stored mode, and returns false once number
// reaches the end, which ends the launcher's listing.
bool list_fake_modes(std::uint32_t number, DisplayMode* mode)
{
    if (number >= fake_modes.size())
        return false;
    *mode = fake_modes[number];
    return true;
}

// One fake sound device: has_guid false stands for the default device, which is reported with a
// null GUID pointer.
struct FakeDevice {
    bool has_guid;
    GUID guid;
    const char* description;
};
std::vector<FakeDevice> fake_devices;
// When true, list_fake_devices reports nothing, as when DirectSound is unavailable.
bool dsound_missing = false;

// Hands out GUIDs that live only for the enumeration, as the system does:
// they are overwritten once it is over.
void list_fake_devices(Launcher::SoundCallback callback, void* context)
{
    if (dsound_missing)
        return;
    // The GUIDs are copied into a local buffer so the pointers given to the callback die with the
    // enumeration, like the system's.
    std::vector<GUID> passing;
    for (const FakeDevice& device : fake_devices)
        passing.push_back(device.guid);
    for (size_t i = 0; i < fake_devices.size(); ++i) {
        // A false return from the callback stops the listing early, as the system enumeration
        // does.
        if (!callback(fake_devices[i].has_guid ? &passing[i] : nullptr, fake_devices[i].description,
                      "module.dll", context))
            break;
    }
    // Overwriting the buffer means a launcher that kept the pointer instead of the GUID's contents
    // would record garbage, which the memcmp in the sound test catches.
    std::memset(passing.data(), 0xAA, passing.size() * sizeof(GUID));
}

const GUID card_a = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID card_b = {0x44444444, 0x5555, 0x6666, {9, 10, 11, 12, 13, 14, 15, 16}};

// A small valid PNG, so each fixture dialog can load its logo.
std::string logo_png()
{
    PNGOptions options;
    return encode_png(2, 2, options, std::vector<unsigned>(12, 200));
}

class LauncherDialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The dialog reads its logo from this pack; without it, run throws instead of showing the
        // dialog (see LauncherLogoTest).
        write_pack("demo.dat", {PackEntry("launcherlogo.png", logo_png())});
        // Default data: two modes with 640x480 first, and a default device plus one card.
        fake_modes = {{640, 480, 32, 60}, {800, 600, 32, 60}};
        fake_devices = {{false, {}, "Primary Sound Driver"}, {true, card_a, "Card A"}};
        dsound_missing = false;
        Launcher::mode_source = list_fake_modes;
        Launcher::sound_source = list_fake_devices;
        // Resetting here lets the first case also start from the marker values.
        reset_record();
    }

    void TearDown() override
    {
        // The sources are static function pointers, so without this restore the fakes would stay
        // in place for every later test.
        Launcher::mode_source = Launcher::system_modes;
        Launcher::sound_source = Launcher::system_sound_devices;
    }

    // Fills every field the dialog writes with a value no test expects (an arbitrary pointer,
    // windowed, 999), so a check passes only if the dialog stored the result itself.
    static void reset_record()
    {
        LauncherSettings* record = LauncherSettings::instance();
        record->sound_device = reinterpret_cast<GUID*>(0x1234);
        record->fullscreen = false;
        record->mode = 999;
        record->zbuffer = 999;
    }

    // Shows the dialog, notes one combo box, makes one choice (index, or
    // -2 to keep the preselection), and presses "Ninja!".
    ComboState choose(int id, int index)
    {
        // The combo box is read before any selection, so seen holds the dialog's own list and
        // preselection.
        ComboState seen;
        DialogDriver driver;
        driver.act = [&](HWND dialog) {
            seen = combo_state(dialog, id);
            // -1 is passed on to select_entry and, per ModeCase, leaves nothing selected.
            if (index != -2)
                select_entry(dialog, id, index);
            click(dialog, 1001);
        };
        driver.run();
        // Pressing "Ninja!" must end the dialog normally: it was shown and no quit message was
        // posted.
        EXPECT_TRUE(driver.shown);
        EXPECT_FALSE(driver.quit_posted);
        return seen;
    }

    TempDir dir;
};

// One screen-mode case: texts and preselected are what the combo shows, numbers the expected
// Launcher::mode_numbers, and mode what the record must hold after choice.
struct ModeCase {
    const char* name;
    std::vector<DisplayMode> modes;
    std::vector<std::string> texts;
    int preselected;
    std::vector<int> numbers;
    int choice;  // -2: keep the preselection; -1: select nothing
    std::uint32_t mode;
};

TEST_F(LauncherDialogTest, ScreenModesAreListedAndTheChosenOneIsRecorded)
{
    // Saved before the cases run; the last case expects the record to end up with this value when
    // no mode qualifies.
    const std::uint32_t current = LauncherSettings::current_mode;
    // In the third case, the 8-bit and 4-bit modes at source indices 0, 1 and 3 are left out, so
    // the combo holds indices 2 and 4, and choosing entry 1 records source number 4. Texts add
    // "@Nhz" only when the refresh rate is non-zero.
    const ModeCase cases[] = {
        {"the later 640x480 is preselected",
         {{640, 480, 16, 0}, {640, 480, 32, 60}, {800, 600, 32, 75}},
         {"640x480x16bpp", "640x480x32bpp@60hz", "800x600x32bpp@75hz"}, 1, {0, 1, 2}, -2, 1},
        {"without 640x480 the first is preselected",
         {{800, 600, 16, 0}, {1024, 768, 32, 0}}, {"800x600x16bpp", "1024x768x32bpp"}, 0, {0, 1}, -2, 0},
        {"modes of 8 bits or less leave gaps in the numbers",
         {{320, 200, 8, 70}, {640, 480, 4, 60}, {640, 480, 16, 60}, {800, 600, 8, 0}, {800, 600, 32, 0}},
         {"640x480x16bpp@60hz", "800x600x32bpp"}, 0, {2, 4}, 1, 4},
        {"nothing selected takes the preselected mode",
         {{800, 600, 16, 0}, {640, 480, 16, 0}, {1024, 768, 16, 0}},
         {"800x600x16bpp", "640x480x16bpp", "1024x768x16bpp"}, 1, {0, 1, 2}, -1, 1},
        {"no mode above 8 bits keeps the current one", {{640, 480, 8, 60}}, {}, -1, {}, -2, current},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        fake_modes = c.modes;
        reset_record();
        ComboState seen = choose(screen_mode_id, c.choice);
        EXPECT_EQ(seen.texts, c.texts);
        EXPECT_EQ(seen.selected, c.preselected);
        // mode_numbers maps each combo entry to the mode's index in the source enumeration.
        std::vector<int> numbers(Launcher::mode_numbers.data,
                                 Launcher::mode_numbers.data + Launcher::mode_numbers.count);
        EXPECT_EQ(numbers, c.numbers);
        // The record holds the source number, not the combo index.
        EXPECT_EQ(LauncherSettings::instance()->mode, c.mode);
    }
}

// One sound case; chosen decides how the recorded device pointer is checked.
struct SoundCase {
    const char* name;
    std::vector<FakeDevice> devices;
    bool dsound_missing;
    std::vector<std::string> texts;
    int choice;
    const GUID* chosen;  // nullptr: the default device; &no_sound_mark: none
};

// Only its address is used, as a marker in SoundCase::chosen.
const GUID no_sound_mark = {};

TEST_F(LauncherDialogTest, SoundDevicesAreListedAndTheChosenOneIsRecorded)
{
    const FakeDevice primary = {false, {}, "Primary Sound Driver"};
    const FakeDevice a = {true, card_a, "Card A"};
    const FakeDevice b = {true, card_b, "Card B"};
    // A lone default device without a GUID gives only "No sound"; otherwise every device is listed
    // in order, followed by "No sound". The first entry is preselected in every case. Selecting
    // nothing records no sound, and so does a missing DirectSound.
    const SoundCase cases[] = {
        {"a lone default device becomes no sound", {primary}, false, {"No sound"}, -2, &no_sound_mark},
        {"default and card: the default", {primary, a}, false, {"Primary Sound Driver", "Card A", "No sound"}, -2,
         nullptr},
        {"default and card: the card", {primary, a}, false, {"Primary Sound Driver", "Card A", "No sound"}, 1,
         &card_a},
        {"default and card: no sound", {primary, a}, false, {"Primary Sound Driver", "Card A", "No sound"}, 2,
         &no_sound_mark},
        {"the second of two cards", {primary, a, b}, false,
         {"Primary Sound Driver", "Card A", "Card B", "No sound"}, 2, &card_b},
        {"nothing selected", {primary, a}, false, {"Primary Sound Driver", "Card A", "No sound"}, -1,
         &no_sound_mark},
        {"no DirectSound", {primary, a}, true, {"No sound"}, -2, &no_sound_mark},
    };
    for (const SoundCase& c : cases) {
        SCOPED_TRACE(c.name);
        fake_devices = c.devices;
        dsound_missing = c.dsound_missing;
        reset_record();
        ComboState seen = choose(sound_id, c.choice);
        EXPECT_EQ(seen.texts, c.texts);
        EXPECT_EQ(seen.selected, 0);
        // sound_devices has one entry per combo line, including "No sound".
        EXPECT_EQ(Launcher::sound_devices.count, c.texts.size());
        GUID* device = LauncherSettings::instance()->sound_device;
        if (c.chosen == nullptr) {
            // The default device is recorded as a null pointer.
            EXPECT_EQ(device, nullptr);
        } else if (c.chosen == &no_sound_mark) {
            // No sound is recorded as the LauncherSettings::no_sound pointer.
            EXPECT_EQ(device, LauncherSettings::no_sound);
        } else {
            ASSERT_NE(device, nullptr);
            ASSERT_NE(device, LauncherSettings::no_sound);
            // Compared by contents: list_fake_devices has already overwritten the GUIDs it handed
            // out, so only a copy can match.
            EXPECT_EQ(std::memcmp(device, c.chosen, sizeof(GUID)), 0);
        }
    }
}

// Lists one device into a list that is full, so its push is refused. Like
// the system's enumeration, it lets nothing unwind through it.
void list_into_full_list(Launcher::SoundCallback callback, void* context) noexcept
{
    // Forcing count and capacity to max_capacity makes the launcher's push fail.
    Array<_GUID*>& list = Launcher::sound_devices;
    const std::uint32_t capacity = list.capacity;
    list.count = list.capacity = Array<_GUID*>::max_capacity;
    // Because this function is noexcept, an exception leaving the callback would call
    // std::terminate, so the test can only pass if the launcher holds the error inside the
    // callback and throws it after the enumeration returns.
    callback(nullptr, "Primary Sound Driver", "module.dll", context);
    // The list is restored, left empty, so later tests start from a usable one.
    list.count = 0;
    list.capacity = capacity;
}

TEST_F(LauncherDialogTest, AnErrorInTheSoundEnumerationEndsTheDialogAndIsThrownWithoutAQuitMessage)
{
    // Replaces the fixture's fake source; TearDown still restores the system one.
    Launcher::sound_source = list_into_full_list;
    std::string thrown = "nothing";
    DialogDriver driver;
    try {
        driver.run();
    } catch (FatalException* e) {
        thrown = e->get_message();
    }
    // The error comes out of run as a FatalException pointer, before the dialog was ever shown.
    EXPECT_EQ(thrown, "Out of memory!");
    EXPECT_FALSE(driver.shown);
    EXPECT_FALSE(driver.quit_posted);
}

struct ChoiceCase {
    const char* name;
    int id;
    int choice;
    bool fullscreen;
    std::uint32_t zbuffer;
};

TEST_F(LauncherDialogTest, WindowModeAndZBufferChoicesAreRecorded)
{
    // Window mode lists Fullscreen then Windowed, with Fullscreen preselected; z-buffer lists 16,
    // 24 and 32bpp, with 32 preselected. Selecting nothing keeps fullscreen and 32 bits, and
    // choosing in one box leaves the other box's default in the record.
    const ChoiceCase cases[] = {
        {"fullscreen preselected", window_mode_id, -2, true, 32},
        {"windowed", window_mode_id, 1, false, 32},
        {"no window mode selected", window_mode_id, -1, true, 32},
        {"32bpp preselected", zbuffer_id, -2, true, 32},
        {"16bpp", zbuffer_id, 0, true, 16},
        {"24bpp", zbuffer_id, 1, true, 24},
        {"no z-buffer selected", zbuffer_id, -1, true, 32},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        reset_record();
        ComboState seen = choose(c.id, c.choice);
        if (c.id == window_mode_id) {
            EXPECT_EQ(seen.texts, (std::vector<std::string>{"Fullscreen", "Windowed"}));
            EXPECT_EQ(seen.selected, 0);
        } else {
            EXPECT_EQ(seen.texts, (std::vector<std::string>{"16bpp", "24bpp", "32bpp"}));
            EXPECT_EQ(seen.selected, 2);
        }
        EXPECT_EQ(LauncherSettings::instance()->fullscreen, c.fullscreen);
        EXPECT_EQ(LauncherSettings::instance()->zbuffer, c.zbuffer);
    }
}

TEST_F(LauncherDialogTest, EscapeLeavesTheDialogOpen)
{
    bool open_after_escape = false;
    DialogDriver driver;
    driver.act = [&](HWND dialog) {
        // What the dialog manager sends for the Escape key.
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        // Read right after the cancel command and before "Ninja!" closes the dialog.
        open_after_escape = IsWindowVisible(dialog) != 0;
        click(dialog, 1001);
    };
    driver.run();
    EXPECT_TRUE(open_after_escape);
    // Mode 0, the fixture's first mode (640x480), replacing the 999 set in SetUp, shows that the
    // later "Ninja!" click still ended the dialog normally.
    EXPECT_EQ(LauncherSettings::instance()->mode, 0u);
}

// Run only in a fresh process, where nothing has touched the record yet.
TEST(LauncherSettingsTest, DISABLED_FirstUseGivesTheInitialValues)
{
    LauncherSettings* record = LauncherSettings::instance();
    // instance() returns the same object on every call.
    EXPECT_EQ(LauncherSettings::instance(), record);
    EXPECT_EQ(record->sound_device, nullptr);
    EXPECT_TRUE(record->fullscreen);
    EXPECT_EQ(record->mode, 0u);
    EXPECT_EQ(record->zbuffer, 32u);
}

TEST(LauncherSettingsTest, TheRecordStartsWithTheDefaultDeviceFullScreenModeZeroAnd32Bits)
{
    // Google Test skips DISABLED_ tests, so this runs that one by name in a new process where the
    // singleton is still untouched; 0 means it passed.
    EXPECT_EQ(run_test_in_fresh_process("LauncherSettingsTest.DISABLED_FirstUseGivesTheInitialValues"), 0);
}

} // namespace

namespace {

// Collects whether each device has a GUID, and its description; returning TRUE lets the
// enumeration continue.
BOOL CALLBACK note_device(GUID* device, const char* description, const char*, void* context)
{
    auto* seen = static_cast<std::vector<std::pair<bool, std::string>>*>(context);
    seen->push_back({device != nullptr, description});
    return TRUE;
}

// Signature of DirectSoundEnumerateA, looked up at run time from dsound.dll.
typedef HRESULT(WINAPI* Enumerate)(LPDSENUMCALLBACKA, void*);

TEST(LauncherSystemListsTest, TheDisplaysModesAndDirectSoundsDevicesAreOffered)
{
    TempDir dir;
    PNGOptions options;
    write_pack("demo.dat", {PackEntry("launcherlogo.png", encode_png(1, 1, options, {1, 2, 3}))});

    // What the system itself reports.
    std::vector<std::string> modes;
    DEVMODEA mode = {};
    mode.dmSize = sizeof mode;
    // The launcher must offer exactly these modes, in this order: those above 8 bits per pixel.
    for (DWORD i = 0; EnumDisplaySettingsA(nullptr, i, &mode); ++i) {
        if (mode.dmBitsPerPel > 8)
            modes.push_back(std::to_string(mode.dmPelsWidth) + "x" + std::to_string(mode.dmPelsHeight));
    }
    std::vector<std::pair<bool, std::string>> devices;
    HMODULE dsound = LoadLibraryA("dsound.dll");
    ASSERT_NE(dsound, nullptr);
    Enumerate enumerate =
        reinterpret_cast<Enumerate>(reinterpret_cast<void*>(GetProcAddress(dsound, "DirectSoundEnumerateA")));
    ASSERT_NE(enumerate, nullptr);
    enumerate(note_device, &devices);

    ComboState screen, sound;
    DialogDriver driver;
    driver.act = [&](HWND dialog) {
        screen = combo_state(dialog, screen_mode_id);
        sound = combo_state(dialog, sound_id);
        click(dialog, 1001);
    };
    driver.run();

    ASSERT_FALSE(modes.empty());
    ASSERT_EQ(screen.texts.size(), modes.size());
    for (size_t i = 0; i < modes.size(); ++i)
        EXPECT_EQ(screen.texts[i].rfind(modes[i] + "x", 0), 0u) << screen.texts[i];
    ASSERT_FALSE(devices.empty());
    std::vector<std::string> offered;
    // Same rule as in the fake cases: a lone device without a GUID is not listed.
    if (devices.size() > 1 || devices[0].first) {
        for (const auto& device : devices)
            offered.push_back(device.second);
    }
    offered.push_back("No sound");
    EXPECT_EQ(sound.texts, offered);
    EXPECT_EQ(Launcher::sound_devices.count, offered.size());
}

} // namespace
