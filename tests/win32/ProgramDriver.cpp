/*
 * Helpers for tests that run under Wine and drive a Windows program from outside. They start and
 * clean up a child process, poll for windows by title and read a message box's text. For keyboard
 * and mouse input they run xdotool on the X display through a shell, which writes its exit status
 * to a file that the Windows side polls. press_keys first gives focus to the X window behind a
 * Wine window, then types. click_control clicks the middle of a dialog control in screen
 * coordinates.
 */
#include "ProgramDriver.h"

#include <cstdio>
#include <fstream>
#include <sstream>

ChildProgram::ChildProgram(const std::string& program, const std::string& arguments) : process(nullptr)
{
    // The program path is quoted so spaces in it survive. It also leads the command line, where
    // the child reads it as its own name.
    std::string command = "\"" + program + "\"" + (arguments.empty() ? "" : " " + arguments);
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info;
    // CreateProcessA may write into the command-line buffer, so it gets the string's writable
    // storage. The working directory is inherited.
    if (!CreateProcessA(program.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info))
        return;
    // Only the process handle is needed; the thread handle is closed at once.
    CloseHandle(info.hThread);
    process = info.hProcess;
}

ChildProgram::~ChildProgram()
{
    if (!process)
        return;
    // A program still running is killed with status 99. The wait of up to 5 s lets it go before
    // the handle closes.
    if (WaitForSingleObject(process, 0) != WAIT_OBJECT_0) {
        TerminateProcess(process, 99);
        WaitForSingleObject(process, 5000);
    }
    CloseHandle(process);
}

long ChildProgram::wait(int ms)
{
    // -1 stands both for a program that never started and for one still running after ms.
    if (!process || WaitForSingleObject(process, static_cast<DWORD>(ms)) != WAIT_OBJECT_0)
        return -1;
    DWORD status = 0;
    GetExitCodeProcess(process, &status);
    return static_cast<long>(status);
}

HWND wait_for_window(const char* title, int ms)
{
    // Looks every 50 ms, counting only visible windows; ms = 20000 gives 401 looks.
    for (int waited = 0; waited <= ms; waited += 50) {
        HWND window = FindWindowA(nullptr, title);
        if (window && IsWindowVisible(window))
            return window;
        Sleep(50);
    }
    return nullptr;
}

std::string message_box_text(HWND box)
{
    // The message box's text is its static control 0xFFFF.
    char text[1024] = "";
    // Text longer than 1023 characters is cut short; a missing control leaves the text empty.
    GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
    return text;
}

int xdotool(const std::string& arguments)
{
    static int calls = 0;
    char name[64];
    // The process id and a call counter keep each status file name apart, both across calls and
    // across test runs.
    std::snprintf(name, sizeof name, "demoplayer-xdotool-%lu-%d", GetCurrentProcessId(), ++calls);
    const std::string unix_path = std::string("/tmp/") + name;
    const std::string windows_path = std::string("Z:\\tmp\\") + name;
    // Clears any leftover file with this name, so an old status is never read.
    DeleteFileA(windows_path.c_str());
    // The status is written to a .part file and then renamed. The poll below therefore sees either
    // no file or a complete one.
    std::string command = "/bin/sh -c \"xdotool " + arguments + " >/dev/null 2>&1; echo $? >" + unix_path
        + ".part; mv " + unix_path + ".part " + unix_path + "\"";
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info;
    ZeroMemory(&info, sizeof info);
    // With no application name, the whole command line is parsed, starting with the Unix shell's
    // path.
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return -1;
    // Polls every 20 ms for up to 20 s; the stream fails until the renamed file exists and holds a
    // number.
    for (int waited = 0; waited < 20000; waited += 20) {
        std::ifstream done(windows_path);
        int status = -1;
        if (done >> status) {
            done.close();
            DeleteFileA(windows_path.c_str());
            return status;
        }
        Sleep(20);
    }
    return -1;
}

namespace {

std::string x_window(HWND window)
{
    // Wine keeps the X window of a top-level window in this property.
    HANDLE id = GetPropA(window, "__wine_x11_whole_window");
    // xdotool takes the X window id as a decimal number. A window without the property gives "0".
    return std::to_string(reinterpret_cast<UINT_PTR>(id));
}

} // namespace

int press_keys(HWND window, const std::string& keys)
{
    std::string target = x_window(window);
    // --sync waits until the focus has really moved, so the keys that follow reach this window.
    int status = xdotool("windowfocus --sync " + target);
    if (status != 0)
        return status;
    return xdotool("key --delay 50 " + keys);
}

int click_control(HWND dialog, int id)
{
    RECT rect;
    if (!GetWindowRect(GetDlgItem(dialog, id), &rect))
        return -1;
    std::ostringstream arguments;
    // GetWindowRect gives screen coordinates, which xdotool's mousemove also uses; a rect of
    // 100..200 by 50..80 gives 150 65.
    arguments << "mousemove --sync " << (rect.left + rect.right) / 2 << " " << (rect.top + rect.bottom) / 2
              << " click 1";
    return xdotool(arguments.str());
}

std::string player_program()
{
    // A Unix path at build time: Wine sees the root as drive Z.
    std::string path = "Z:" DEMOPLAYER_WIN32_PATH;
    for (char& c : path) {
        if (c == '/')
            c = '\\';
    }
    return path;
}
