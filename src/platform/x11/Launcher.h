#ifndef DEMO_LAUNCHER_H
#define DEMO_LAUNCHER_H

class ParamMap;

// The settings window, built with GTK 1.2 loaded at run time. The
// constructor throws NonFatalException when GTK cannot be used, and the
// settings step then falls back to the command-line switches.
class Launcher {
public:
    Launcher();
    // Shows the window until the viewer confirms; writes "xres", "yres",
    // "fullscreen", "visual_id" and "sound" into settings.
    void run(int* argc, char*** argv, ParamMap* settings);

    // The GTK and GDK entry points, found by name; the libraries stay
    // loaded for the rest of the process.
    struct Functions;

private:
    Functions* functions;
};

#endif
