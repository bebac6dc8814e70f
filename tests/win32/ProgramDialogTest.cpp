/*
 * Starts the Windows player as a separate program and drives its launcher dialog with real key
 * presses and clicks. It then judges from the windows that appear and from the exit status whether
 * the show ran and how. Each case writes a fresh demo.dat into a temporary directory, starts the
 * player and waits for the dialog when one is expected. It then performs the steps and either
 * expects a clean exit with status 0, or finds the report box, checks its text, dismisses it with
 * Return and expects status 1. The second test plays an endless show instead and reads the show
 * window's style to tell windowed from full screen.
 */
#include "PackWriter.h"
#include "PictureEncoder.h"
#include "ProgramDriver.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char dialog_title[] = "Nimbra demo configuration (Win32)";
const char report_title[] = "Unhandled exception!";
// Control ids of the dialog's two buttons, which click_control looks up with GetDlgItem.
const int ninja_id = 1001;
const int wuss_id = 1002;

const char show_title[] = "Dialog show";

// After the settings step the show's window opens, and then the unknown
// element stops the show with a report that waits to be dismissed: a
// report means the show went on, an exit without one that it never did.
const char failing_show[] = "<lpp><demo title=\"Dialog show\"/><nosuchelement/></lpp>";
// A show without an end: it runs until Escape.
const char endless_show[] = "<lpp><demo title=\"Dialog show\"/></lpp>";

// Writes demo.dat with the script, adding a 2x1 logo when asked. A missing logo is itself an error
// the player reports.
void write_show(const char* script, bool with_logo)
{
    std::vector<PackEntry> entries = {PackEntry("demo.xml", script)};
    if (with_logo) {
        PNGOptions options;
        // Six bytes make two RGB pixels: one red and one blue.
        entries.push_back(PackEntry("launcherlogo.png", encode_png(2, 1, options, {200, 0, 0, 0, 0, 200})));
    }
    write_pack("demo.dat", entries);
}

enum Action { keys, click_ninja, click_wuss };

// keys holds xdotool key names for the keys action and is nullptr for clicks.
struct Step {
    Action action;
    const char* keys;
};

struct ProgramCase {
    const char* name;
    const char* arguments;
    bool logo;
    // Whether the dialog is expected to open; a case with switches or with no logo skips it.
    bool dialog;
    std::vector<Step> steps;
    // The text expected to appear inside the report box.
    const char* report;  // nullptr: the program ends by itself, no report
};

struct ShowCase {
    const char* name;
    std::vector<Step> steps;
    bool windowed;
};

TEST(ProgramDialogTest, TheDialogDecidesWhetherAndHowTheShowRuns)
{
    const ProgramCase cases[] = {
        {"Enter plays in the chosen window mode", "", true, true, {{keys, "Tab Down Return"}},
         "No usable handler found!"},
        {"Ninja! plays", "", true, true, {{keys, "Tab Down"}, {click_ninja, nullptr}}, "No usable handler found!"},
        {"Samurai-wuss ends without the show", "", true, true, {{click_wuss, nullptr}}, nullptr},
        {"Alt+F4 ends without the show", "", true, true, {{keys, "alt+F4"}}, nullptr},
        {"Alt+F4 from a button", "", true, true, {{keys, "Tab Tab Tab Tab alt+F4"}}, nullptr},
        {"Escape leaves the dialog open", "", true, true, {{keys, "Escape"}, {click_wuss, nullptr}}, nullptr},
        {"switches skip the dialog", "-windowed", true, false, {}, "No usable handler found!"},
        {"a missing logo is reported and the report stays", "", false, false, {}, "launcherlogo.png not found"},
    };
    for (const ProgramCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_show(failing_show, c.logo);
        ChildProgram player(player_program(), c.arguments);
        ASSERT_TRUE(player.started()) << player_program();
        // Without a dialog, dialog stays nullptr and there are no steps to run on it.
        HWND dialog = c.dialog ? wait_for_window(dialog_title, 20000) : nullptr;
        if (c.dialog) {
            ASSERT_NE(dialog, nullptr);
        }
        for (const Step& step : c.steps) {
            if (step.action == keys)
                EXPECT_EQ(press_keys(dialog, step.keys), 0);
            else
                EXPECT_EQ(click_control(dialog, step.action == click_ninja ? ninja_id : wuss_id), 0);
            // After Escape the test waits a second, then requires the dialog to still be up.
            // wait(0) must return -1, meaning the player is still running.
            if (std::string(step.keys ? step.keys : "") == "Escape") {
                Sleep(1000);
                EXPECT_TRUE(IsWindowVisible(dialog)) << "Escape closed the dialog";
                EXPECT_EQ(player.wait(0), -1);
            }
        }
        if (!c.report) {
            // The player must end with status 0 within 15 s and without any report.
            EXPECT_EQ(player.wait(15000), 0);
            continue;
        }
        HWND report = wait_for_window(report_title, 20000);
        ASSERT_NE(report, nullptr);
        // When switches skip the dialog, it must not exist even by the time the report appears.
        if (!c.dialog) {
            EXPECT_EQ(FindWindowA(nullptr, dialog_title), nullptr);
        }
        // The report only has to contain the expected text, and the full text is printed when it
        // does not.
        EXPECT_NE(message_box_text(report).find(c.report), std::string::npos) << message_box_text(report);
        // A report must wait for the viewer.
        Sleep(1500);
        // Still visible after 1.5 s, so the report stays up until someone dismisses it.
        EXPECT_TRUE(IsWindowVisible(report));
        EXPECT_EQ(press_keys(report, "Return"), 0);
        // The status of a run that ended in a reported error.
        EXPECT_EQ(player.wait(15000), 1);
    }
}

// The display's modes here are 1024x768 at 16 and 32 bits: Down picks the
// one the X server really has.
TEST(ProgramDialogTest, TheShowOpensInTheChosenWindowMode)
{
    // A windowed show must have the whole WS_CAPTION style and no WS_POPUP; full screen is the
    // reverse.
    const ShowCase cases[] = {
        {"windowed by keys", {{keys, "Down Tab Down Return"}}, true},
        {"full screen, Ninja! clicked", {{keys, "Down"}, {click_ninja, nullptr}}, false},
    };
    for (const ShowCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_show(endless_show, true);
        ChildProgram player(player_program(), "");
        ASSERT_TRUE(player.started());
        HWND dialog = wait_for_window(dialog_title, 20000);
        ASSERT_NE(dialog, nullptr);
        for (const Step& step : c.steps) {
            if (step.action == keys)
                EXPECT_EQ(press_keys(dialog, step.keys), 0);
            else
                EXPECT_EQ(click_control(dialog, ninja_id), 0);
        }
        HWND show = wait_for_window(show_title, 20000);
        ASSERT_NE(show, nullptr);
        LONG style = GetWindowLongA(show, GWL_STYLE);
        EXPECT_EQ((style & WS_CAPTION) == WS_CAPTION, c.windowed);
        EXPECT_EQ((style & WS_POPUP) != 0, !c.windowed);
        // The endless show runs until Escape, after which it exits with status 0.
        EXPECT_EQ(press_keys(show, "Escape"), 0);
        EXPECT_EQ(player.wait(15000), 0);
    }
}

} // namespace
