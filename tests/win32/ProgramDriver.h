#ifndef TEST_PROGRAMDRIVER_H
#define TEST_PROGRAMDRIVER_H

#include <windows.h>

#include <string>

// A Windows program started in the current directory; terminated if it is
// still running when this object goes.
class ChildProgram {
public:
    ChildProgram(const std::string& program, const std::string& arguments);
    ~ChildProgram();

    bool started() const { return process != nullptr; }
    // The exit status, or -1 when the program is still running after ms.
    long wait(int ms);

    HANDLE process;

private:
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;
};

// The visible top-level window with this title, waiting up to ms for it;
// nullptr when none came.
HWND wait_for_window(const char* title, int ms);

// The text of a message box.
std::string message_box_text(HWND box);

// Runs xdotool with these arguments on the X display, as the viewer's own
// keyboard and mouse; returns its exit status, or -1 when it did not end.
// Wine starts Unix programs but gives no handle to wait on, so the shell
// around it leaves the status in a file.
int xdotool(const std::string& arguments);

// Gives the window the X input focus, then types the keys (xdotool names,
// e.g. "Return", "alt+F4").
int press_keys(HWND window, const std::string& keys);

// Moves the mouse onto the middle of a dialog's control and clicks it.
int click_control(HWND dialog, int id);

// The path of this test program's build of the Windows player.
std::string player_program();

#endif
