#include "LauncherSession.h"

#include "Exception.h"
#include "Launcher.h"
#include "PackWriter.h"
#include "ParamMap.h"
#include "PictureEncoder.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace {

// The order in which the settings are printed, one "key=value" line each; tests compare the output
// against this exact order.
const char* const setting_keys[] = { "xres", "yres", "fullscreen", "visual_id", "sound" };

// The sockets this process holds: its X connections among them.
int open_sockets()
{
    // Counts the entries of /proc/self/fd whose link target begins with "socket:"; unreadable
    // links are passed over.
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && target.compare(0, 7, "socket:") == 0)
            ++count;
    }
    return count;
}

// In the child: the stand-ins are loaded by path first, so that the
// launcher's dlopen by file name finds them already there.
void launch(const std::function<void(Launcher&)>& setup)
{
    const std::string dir = LAUNCHER_STAND_IN_DIR "/complete/";
    // gdk is loaded with RTLD_GLOBAL so that gtk's references to gdk symbols resolve when gtk is
    // loaded with RTLD_NOW.
    if (!dlopen((dir + "libgdk-1.2.so.0").c_str(), RTLD_NOW | RTLD_GLOBAL) ||
        !dlopen((dir + "libgtk-1.2.so.0").c_str(), RTLD_NOW)) {
        std::printf("stand-ins not loaded: %s\n", dlerror());
        return;
    }
    // Counted before the run, so the difference afterwards is only what the launcher opened and
    // kept.
    int sockets = open_sockets();
    try {
        // The launcher is created once per child and never deleted, so only what run itself
        // releases shows in the socket check below.
        static Launcher* launcher = new Launcher;
        if (setup)
            setup(*launcher);
        ParamMap settings;
        // Replaced by the launcher's choices.
        settings.set("xres", const_cast<char*>("1"));
        // run is given the addresses of argc and argv, as GTK's init takes them, so the argument
        // array is static and outlives the call.
        static char name[] = "demoplayer-x11";
        static char* arguments[] = { name, nullptr };
        int argc = 1;
        char** argv = arguments;
        launcher->run(&argc, &argv, &settings);
        // A closed window ends the child inside run (the report ends in "exit 0"), so in that case
        // nothing at all is printed here.
        for (const char* key : setting_keys) {
            const char* value = static_cast<const char*>(settings.lookup(key));
            std::printf("%s=%s\n", key, value ? value : "(unset)");
        }
    } catch (NonFatalException* e) {
        std::printf("NonFatalException: %s\n", e->get_message());
    } catch (FatalException* e) {
        std::printf("FatalException: %s\n", e->get_message());
    }
    // The launcher's own X connection is closed on every path.
    int left = open_sockets() - sockets;
    if (left != 0)
        std::printf("sockets left open: %d\n", left);
}

// Reads until end of file, which comes only once every write end of the pipe is closed, that is,
// once the child has exited; a read error also ends the loop.
std::string read_all(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(n));
    return text;
}

} // namespace

LauncherOutcome run_launcher(const std::string& display, const std::string& actions,
                             const std::function<void(Launcher&)>& setup)
{
    LauncherOutcome outcome;
    // A relative path, so parent and child use the same file in the shared current directory; it
    // is removed first so a stale report from an earlier run is never read.
    std::string report_path = "stand-in-report.txt";
    std::remove(report_path.c_str());
    int fds[2];
    // If the pipe cannot be made, the outcome keeps status -1 and empty strings.
    if (pipe(fds) != 0)
        return outcome;
    // Buffered output is flushed before the fork so the child does not write the parent's pending
    // text a second time.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // Standard output and standard error both go into the pipe, so output keeps them in the
        // order they were written.
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[1]);
        setenv("DISPLAY", display.c_str(), 1);
        setenv("GTK_STAND_IN_REPORT", report_path.c_str(), 1);
        setenv("GTK_STAND_IN_ACTIONS", actions.c_str(), 1);
        launch(setup);
        std::fflush(nullptr);
        // Not back into the test framework.
        _exit(0);
    }
    // The parent must close its copy of the write end, or read_all would never see end of file.
    close(fds[1]);
    outcome.output = read_all(fds[0]);
    close(fds[0]);
    int raw = 0;
    if (pid > 0 && waitpid(pid, &raw, 0) == pid)
        outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    outcome.report = read_file(report_path);
    return outcome;
}

// Finds the first line whose text, after its indentation, starts with option_menu "name", and
// notes its indentation and history; then collects every "item " line until a non-blank line
// indented no deeper than the heading. With the heading at 10 spaces and items at 14, the next
// label at 10 spaces ends the menu. Without the heading the entries stay empty and history stays
// -1.
MenuReport menu_in_report(const std::string& report, const std::string& name)
{
    MenuReport menu;
    std::istringstream lines(report);
    std::string line;
    size_t indent = std::string::npos;
    const std::string heading = "option_menu \"" + name + "\"";
    while (std::getline(lines, line)) {
        size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos)
            continue;
        if (indent == std::string::npos) {
            if (line.compare(start, heading.size(), heading) != 0)
                continue;
            indent = start;
            size_t history = line.find(" history=");
            if (history != std::string::npos)
                menu.history = std::atoi(line.c_str() + history + 9);
            continue;
        }
        if (start <= indent)
            break;
        if (line.compare(start, 5, "item ") == 0)
            menu.entries.push_back(line.substr(start + 5));
    }
    return menu;
}

std::string launcher_picture_png(int bpp)
{
    PNGOptions options;
    // PNG colour type 6 is RGBA and 2 is RGB, so any bpp but 32 gives a 24-bit picture.
    options.colour_type = bpp == 32 ? 6 : 2;
    // Two rows of three pixels; the alpha varies so that a drawing that
    // took it for a colour would show.
    std::vector<unsigned> rgba = { 255, 0, 0, 10, 0, 255, 0, 20, 0, 0, 255, 30,
                                   255, 255, 255, 40, 0, 0, 0, 50, 128, 64, 32, 60 };
    if (bpp == 32)
        return encode_png(3, 2, options, rgba);
    // Dropping every fourth value, the alpha, turns the six RGBA pixels into six RGB ones.
    std::vector<unsigned> rgb;
    for (size_t i = 0; i < rgba.size(); ++i) {
        if (i % 4 != 3)
            rgb.push_back(rgba[i]);
    }
    return encode_png(3, 2, options, rgb);
}

void write_launcher_pack(const std::string& script, int picture_bpp)
{
    std::vector<PackEntry> entries = { { "demo.xml", script } };
    // A bpp of 0 leaves the picture out of the pack altogether.
    if (picture_bpp)
        entries.push_back({ "launcherlogo.png", launcher_picture_png(picture_bpp) });
    write_pack("demo.dat", entries);
}
