#ifndef DEMO_SOUNDTARGET_H
#define DEMO_SOUNDTARGET_H

#include <windows.h>

class Demo;

// Where the show's sound goes, as the rest of the Windows program knows it.

// The show's window, which DirectSound ties the device to; null while the
// Demo has none.
HWND sound_window(Demo* demo);

// The device the viewer chose in the launcher; null for the default device.
const GUID* sound_device();

#endif
