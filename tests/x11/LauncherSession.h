#ifndef TEST_LAUNCHERSESSION_H
#define TEST_LAUNCHERSESSION_H

#include <functional>
#include <string>
#include <vector>

class Launcher;

// What one run of Launcher::run left behind.
struct LauncherOutcome {
    int status = -1;      // exit status of the process that ran it
    std::string output;   // the five settings, or the exception, and how many
                          // sockets the run left open if any; then stderr
    std::string report;   // the GTK stand-in's log and widget tree
};

// Runs Launcher::run in a child process with the complete GTK stand-ins
// loaded, on the given X display, with the viewer's actions for the
// stand-in. setup may replace the launcher's system seam before the run.
// The current directory (with its demo.dat) is the child's.
LauncherOutcome run_launcher(const std::string& display, const std::string& actions,
                             const std::function<void(Launcher&)>& setup = nullptr);

// One drop-down of the stand-in's report: its entries (label and data, as
// the report prints them) and the entry set on it (-1 for none).
struct MenuReport {
    std::vector<std::string> entries;
    int history = -1;
};
MenuReport menu_in_report(const std::string& report, const std::string& name);

// A small RGBA launcher picture and a demo.dat holding it and a script.
std::string launcher_picture_png(int bpp);
void write_launcher_pack(const std::string& script, int picture_bpp = 32);

#endif
