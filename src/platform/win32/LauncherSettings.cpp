/*
 * Holds the one settings record for the run and reads the size and depth of the display's current
 * mode.
 */
#include "LauncherSettings.h"

#include <windows.h>

#include <cstring>

// All address bits set: a marker that differs from null.
_GUID* const LauncherSettings::no_sound = reinterpret_cast<_GUID*>(~std::uintptr_t(0));

// Values until the dialog confirms: default sound device, fullscreen, mode 0 and a 32-bit
// z-buffer.
LauncherSettings::LauncherSettings() : sound_device(nullptr), fullscreen(true), mode(0), zbuffer(32) {}

LauncherSettings* LauncherSettings::instance()
{
    // Never deleted: the sound driver reads it until the program ends.
    static LauncherSettings* record = new LauncherSettings;
    return record;
}

DisplaySize current_display_size()
{
    DEVMODEA mode;
    std::memset(&mode, 0, sizeof mode);
    mode.dmSize = sizeof mode;
    DisplaySize size;
    // If the current mode cannot be read, the screen metrics give the size and 32 bits is assumed.
    if (!EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode)) {
        size.width = GetSystemMetrics(SM_CXSCREEN);
        size.height = GetSystemMetrics(SM_CYSCREEN);
        size.depth = 32;
        return size;
    }
    size.width = static_cast<int>(mode.dmPelsWidth);
    size.height = static_cast<int>(mode.dmPelsHeight);
    size.depth = static_cast<int>(mode.dmBitsPerPel);
    return size;
}
