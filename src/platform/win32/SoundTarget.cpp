#include "SoundTarget.h"

#include "Demo.h"
#include "GLWindow.h"

HWND sound_window(Demo* demo)
{
    if (!demo || !demo->window)
        return nullptr;
    return static_cast<HWND>(demo->window->hwnd);
}

// The launcher's choice of device is not part of this build yet: the sound
// goes to the default device.
const GUID* sound_device()
{
    return nullptr;
}
