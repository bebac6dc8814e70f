/*
 * Checks the unhandled-exception report. Each test starts a helper thread that looks for the box
 * by its title, records what it shows in a BoxView and presses OK, while the main thread calls
 * report_unhandled and then waits for that thread. Only the helper writes the BoxView, and the
 * test reads it after the wait, so the wait must come first. The second test checks that a WM_QUIT
 * already queued neither closes the box early nor remains queued afterwards.
 */
#include "ErrorReport.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

// What a second thread saw of the box before it pressed OK.
struct BoxView {
    bool found = false;
    std::string caption;
    std::vector<std::string> texts;
    int buttons = 0;
    std::string button_text;
    HWND owner = nullptr;
};

// Runs once for each child control from EnumChildWindows. A Button adds to the count, and its text
// overwrites button_text, so with several buttons only the last one's text is kept. Any other
// control goes into texts, but only if it has text. Returning TRUE keeps the enumeration going.
BOOL CALLBACK look_at_control(HWND control, LPARAM data)
{
    BoxView& view = *reinterpret_cast<BoxView*>(data);
    char name[32] = {};
    GetClassNameA(control, name, sizeof name);
    char text[1024] = {};
    GetWindowTextA(control, text, sizeof text);
    if (lstrcmpiA(name, "Button") == 0) {
        ++view.buttons;
        view.button_text = text;
    } else if (text[0]) {
        view.texts.push_back(text);
    }
    return TRUE;
}

// Waits for the box, reads it, then presses its OK button.
DWORD WINAPI answer_box(void* data)
{
    BoxView& view = *static_cast<BoxView*>(data);
    HWND box = nullptr;
    // Polls every 25 ms for up to 200 tries, about five seconds; if no window with that title
    // appears, found stays false.
    for (int i = 0; i < 200 && !box; ++i) {
        Sleep(25);
        box = FindWindowA(nullptr, "Unhandled exception!");
    }
    if (!box)
        return 0;
    // Still there a while later: the box waits for the viewer.
    Sleep(300);
    // A box that has already closed by now leaves found false, and the test then fails on it.
    if (!IsWindow(box))
        return 0;
    view.found = true;
    char caption[64] = {};
    GetWindowTextA(box, caption, sizeof caption);
    view.caption = caption;
    view.owner = GetWindow(box, GW_OWNER);
    EnumChildWindows(box, look_at_control, reinterpret_cast<LPARAM>(&view));
    // Posted rather than sent, so this thread does not wait on the box's own loop; the IDOK
    // command is what dismisses the box.
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    return 0;
}

void report_and_answer(const char* message, BoxView& view)
{
    HANDLE thread = CreateThread(nullptr, 0, answer_box, &view, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    report_unhandled(message);
    // The 10 s limit is more than the helper's five-second search plus its 300 ms pause, so the
    // view is complete before the test reads it.
    WaitForSingleObject(thread, 10000);
    CloseHandle(thread);
}

} // namespace

TEST(ErrorReport, ShowsTheMessageInABoxWithOnlyAnOkButton)
{
    BoxView view;
    report_and_answer("demo.xml not found", view);
    ASSERT_TRUE(view.found);
    EXPECT_EQ("Unhandled exception!", view.caption);
    EXPECT_EQ(nullptr, view.owner);
    ASSERT_EQ(1u, view.texts.size());
    EXPECT_EQ("demo.xml not found", view.texts[0]);
    EXPECT_EQ(1, view.buttons);
    EXPECT_EQ("OK", view.button_text);
}

TEST(ErrorReport, APendingQuitMessageDoesNotCloseTheBox)
{
    // Queues WM_QUIT on this thread before the box exists, so the box's message loop meets it
    // first.
    PostQuitMessage(1);
    BoxView view;
    report_and_answer("late failure", view);
    EXPECT_TRUE(view.found);
    EXPECT_EQ(1u, view.texts.size());
    // The quit message is gone, not merely held back.
    MSG message;
    EXPECT_FALSE(PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}
