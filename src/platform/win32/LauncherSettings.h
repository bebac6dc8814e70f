#ifndef DEMO_LAUNCHERSETTINGS_H
#define DEMO_LAUNCHERSETTINGS_H

#include <cstdint>

struct _GUID;

// The viewer's choices from the launcher dialog: one record for the whole
// run, read by the settings step and by the sound driver. A start with
// switches never shows the dialog, and the record keeps its first values.
class LauncherSettings {
public:
    static LauncherSettings* instance();

    // NULL: the default device; no_sound: none; otherwise a device GUID
    // the launcher keeps until the program ends.
    _GUID* sound_device;
    bool fullscreen;
    // The display-mode number as EnumDisplaySettingsA counts it, or
    // current_mode when the display listed no mode to choose.
    std::uint32_t mode;
    std::uint32_t zbuffer;

    static _GUID* const no_sound;
    static constexpr std::uint32_t current_mode = 0xFFFFFFFFu;

private:
    LauncherSettings();
    LauncherSettings(const LauncherSettings&) = delete;
    LauncherSettings& operator=(const LauncherSettings&) = delete;
};

// Size and colour depth of the display's current mode.
struct DisplaySize {
    int width;
    int height;
    int depth;
};
DisplaySize current_display_size();

#endif
