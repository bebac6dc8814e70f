#include "SoundTarget.h"

// The show's window and the launcher's choice of device are not part of
// this build yet: the sound goes to the default device, tied to no window.

HWND sound_window(Demo*)
{
    return nullptr;
}

const GUID* sound_device()
{
    return nullptr;
}
