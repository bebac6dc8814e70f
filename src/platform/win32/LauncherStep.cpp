#include "LauncherStep.h"

#include <windows.h>

// This build has no launcher dialog, so the settings step takes the course
// of a dialog that cannot be created: a quit message with code 1, which
// ends the show after its first frame, and the record's initial values.
LauncherChoices run_launcher()
{
    PostQuitMessage(1);
    LauncherChoices initial = { true, 0, 32 };
    return initial;
}

// The initial record names the default sound device.
bool launcher_sound_off()
{
    return false;
}
