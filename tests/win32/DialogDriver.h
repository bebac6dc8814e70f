#ifndef TEST_DIALOGDRIVER_H
#define TEST_DIALOGDRIVER_H

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// The entries of one combo box and its selection (-1: none).
struct ComboState {
    std::vector<std::string> texts;
    int selected;
};

ComboState combo_state(HWND dialog, int id);
void select_entry(HWND dialog, int id, int index);
// Clicks a button the way a mouse click on it would end up.
void click(HWND dialog, int id);

// Runs the launcher dialog in this thread. Once the dialog is on screen,
// `act` runs inside it (from a timer of the dialog's own message loop);
// by default it presses "Ninja!". Whatever Launcher::run throws passes on.
class DialogDriver {
public:
    DialogDriver();
    void run();
    // The same around code that may show the dialog itself.
    void run(const std::function<void()>& body);

    std::function<void(HWND)> act;
    bool shown;
    // True when the dialog posted a quit message (which run() removes),
    // and that message's exit code.
    bool quit_posted;
    int quit_code;

    static DialogDriver* current;
    static const char* const title;
};

// Runs one test of this program alone in a new process (disabled tests
// included); returns its exit status, or -1 when it could not start.
int run_test_in_fresh_process(const std::string& test);

#endif
