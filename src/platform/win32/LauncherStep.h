#ifndef DEMO_LAUNCHERSTEP_H
#define DEMO_LAUNCHERSTEP_H

// What the settings step of the runtime needs of the launcher dialog and
// its settings record, without any Win32 type.

// The display choices of the settings record.
struct LauncherChoices {
    bool fullscreen;
    // Display-mode number as EnumDisplaySettingsA counts them.
    unsigned mode;
    unsigned zbuffer;
};

// Runs the launcher dialog on the settings record; returns once the viewer
// has confirmed (or the dialog could not be created) with the record's
// display choices.
LauncherChoices run_launcher();

// True when the settings record names no sound device ("No sound").
bool launcher_sound_off();

#endif
