/*
 * Drives the launcher's dialog from inside its own message loop. run starts a thread timer that
 * ticks every 20 ms; on each tick the callback looks for a visible dialog-class window of this
 * thread and, the first time one is found, hands it to the driver's act. The static current links
 * the timer callback to the one driver in run. A scope guard then kills the timer, moves any
 * WM_QUIT from the queue into quit_posted and quit_code, and clears current, whether body returns
 * or throws. Helpers read and select combo box entries, click buttons, and rerun one test in a
 * child process.
 */
#include "DialogDriver.h"

#include "Launcher.h"
#include "LauncherSettings.h"

namespace {

const int ninja_id = 1001;

// "#32770" is the system class name of dialog boxes; returning FALSE stops the enumeration at the
// first one found.
BOOL CALLBACK find_dialog(HWND window, LPARAM found)
{
    char name[16];
    if (GetClassNameA(window, name, sizeof name) && std::string(name) == "#32770") {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

void CALLBACK on_timer(HWND, UINT, UINT_PTR timer, DWORD)
{
    DialogDriver* driver = DialogDriver::current;
    HWND dialog = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), find_dialog, reinterpret_cast<LPARAM>(&dialog));
    // Ticks also arrive before the dialog exists or while it is hidden; those just wait for the
    // next one, and shown lets act run only once.
    if (!dialog || !driver || driver->shown || !IsWindowVisible(dialog))
        return;
    // The timer is killed before act runs, so no further tick can reach it.
    KillTimer(nullptr, timer);
    driver->shown = true;
    driver->act(dialog);
}

} // namespace

DialogDriver* DialogDriver::current = nullptr;
const char* const DialogDriver::title = "Nimbra demo configuration (Win32)";

ComboState combo_state(HWND dialog, int id)
{
    HWND combo = GetDlgItem(dialog, id);
    ComboState state;
    LRESULT count = SendMessageA(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        LRESULT length = SendMessageA(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
        // One byte more than the length for the terminating null that CB_GETLBTEXT writes; the
        // string is trimmed back afterwards.
        std::string text(static_cast<size_t>(length) + 1, '\0');
        SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&text[0]));
        text.resize(static_cast<size_t>(length));
        state.texts.push_back(text);
    }
    // CB_GETCURSEL answers CB_ERR, which is -1, when nothing is selected.
    state.selected = static_cast<int>(SendMessageA(combo, CB_GETCURSEL, 0, 0));
    return state;
}

void select_entry(HWND dialog, int id, int index)
{
    SendMessageA(GetDlgItem(dialog, id), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void click(HWND dialog, int id)
{
    SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

DialogDriver::DialogDriver()
    : act([](HWND dialog) { click(dialog, ninja_id); }), shown(false), quit_posted(false), quit_code(0)
{
}

void DialogDriver::run()
{
    run([] { Launcher::run(LauncherSettings::instance()); });
}

void DialogDriver::run(const std::function<void()>& body)
{
    current = this;
    // With no window, the timer belongs to this thread and fires in whichever message loop runs
    // here, including the dialog's modal loop.
    UINT_PTR timer = SetTimer(nullptr, 0, 20, on_timer);
    struct Cleanup {
        DialogDriver* driver;
        UINT_PTR timer;
        ~Cleanup()
        {
            KillTimer(nullptr, timer);
            MSG message;
            // Removing the WM_QUIT keeps it out of later message loops on this thread; its wParam
            // is the exit code.
            driver->quit_posted = PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != 0;
            driver->quit_code = driver->quit_posted ? static_cast<int>(message.wParam) : 0;
            DialogDriver::current = nullptr;
        }
    } cleanup = {this, timer};
    body();
}

int run_test_in_fresh_process(const std::string& test)
{
    char program[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
    // A length equal to the buffer size means the path was truncated.
    if (length == 0 || length >= sizeof program)
        return -1;
    // The quotes keep a path with spaces whole; the extra flag lets a DISABLED_ test be chosen by
    // the filter.
    std::string command = std::string("\"") + program + "\" --gtest_also_run_disabled_tests --gtest_filter=" + test;
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    // CreateProcessA may write into the command line, so it gets the string's own writable buffer.
    if (!CreateProcessA(program, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return -1;
    // After 60 seconds the child is killed with exit code -1.
    if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0)
        TerminateProcess(process.hProcess, static_cast<UINT>(-1));
    DWORD status = static_cast<DWORD>(-1);
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
}
