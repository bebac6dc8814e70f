/*
 * Gives the sound code the show's window handle, null without one, and the device chosen in the
 * settings record.
 */
#include "SoundTarget.h"

#include "Demo.h"
#include "GLWindow.h"
#include "LauncherSettings.h"

HWND sound_window(Demo* demo)
{
    if (!demo || !demo->window)
        return nullptr;
    return static_cast<HWND>(demo->window->hwnd);
}

const GUID* sound_device()
{
    return LauncherSettings::instance()->sound_device;
}
