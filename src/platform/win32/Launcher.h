#ifndef DEMO_LAUNCHER_H
#define DEMO_LAUNCHER_H

#include "Array.h"

#include <cstdint>

class LauncherSettings;
struct HWND__;
struct _GUID;

// The dialog procedure's Win32 types (INT_PTR, WPARAM, LPARAM), spelt out.
#ifdef _WIN64
typedef long long DialogResult;
typedef unsigned long long DialogWparam;
typedef long long DialogLparam;
#else
typedef int DialogResult;
typedef unsigned int DialogWparam;
typedef long DialogLparam;
#endif

// One display mode as the system lists it.
struct DisplayMode {
    long width;
    long height;
    long bits;
    long frequency;
};

// The launcher dialog (dialog 101 of the program's resources): the viewer
// picks screen mode, window mode, z-buffer depth and sound device. Win32
// types stay behind forward declarations so that the shared runtime, which
// calls run(), sees no platform header.
class Launcher {
public:
    // Shows the dialog modally. Returns after "Ninja!" (the record holds
    // the choices) or when the dialog cannot be created (a quit message is
    // then posted); "Samurai-wuss" and closing the dialog end the process.
    // An error while the dialog was being set up is thrown from here.
    static void run(LauncherSettings* settings);

    static DialogResult __stdcall dialog_proc(HWND__* dialog, unsigned message, DialogWparam wparam,
                                              DialogLparam lparam);
    // The DirectSound enumeration callback: lists one device.
    static int __stdcall add_sound_device(_GUID* device, const char* description, const char* module,
                                          void* context);

    // For each screen-mode entry, its mode number; for each sound entry,
    // the device it names (NULL, a GUID, or LauncherSettings::no_sound).
    static Array<int> mode_numbers;
    static Array<_GUID*> sound_devices;
    static int default_mode;

    // Where the lists come from: the system's display modes and DirectSound
    // from "dsound.dll". Tests put their own enumerations here.
    typedef bool (*ModeSource)(std::uint32_t number, DisplayMode* mode);
    typedef int(__stdcall* SoundCallback)(_GUID* device, const char* description, const char* module,
                                          void* context);
    typedef void (*SoundSource)(SoundCallback callback, void* context);
    static ModeSource mode_source;
    static SoundSource sound_source;

    // The dialog resource shown; tests name one the program lacks.
    static int dialog_id;

    static bool system_modes(std::uint32_t number, DisplayMode* mode);
    static void system_sound_devices(SoundCallback callback, void* context);
};

#endif
