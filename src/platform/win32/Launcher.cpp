/*
 * Fills the launcher dialog's combo boxes from the display-mode and sound-device sources, shows
 * the logo, and on confirmation writes the selected entries into the LauncherSettings record. run
 * installs a message-filter hook, shows the dialog modally and then rethrows any error a callback
 * left in the boundary. set_up runs on WM_INITDIALOG and confirm on the ninja_id command, each
 * inside the boundary's guard. The static arrays mode_numbers and sound_devices grow in step with
 * their combo entries, and confirm turns a selected index back into a mode number or device
 * through them.
 */
#include "Launcher.h"

#include "CBoundary.h"
#include "Image.h"
#include "LauncherSettings.h"
#include "LogoBitmap.h"

#include <windows.h>

#include <dsound.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>

namespace {

// Control ids of the dialog resource, looked up with GetDlgItem and compared with the low word of
// WM_COMMAND.
const int logo_id = 103;
const int ninja_id = 1001;
const int wuss_id = 1002;
const int window_mode_id = 1003;
const int sound_id = 1004;
const int screen_mode_id = 1006;
const int zbuffer_id = 1016;
// What the dialog ends with when its own code failed; not a button's id.
const INT_PTR setup_failed = 1000;

// An error inside the dialog's or the enumeration's callbacks waits here
// until the system call that made the callback has returned.
CBoundary boundary;

// Context for the enumeration callback: each device adds one entry to the combo and one pointer to
// the array, so their indices stay in step.
struct SoundContext {
    HWND combo;
    Array<_GUID*>* list;
};

// Signature of DirectSoundEnumerateA, resolved at run time from the loaded library.
typedef HRESULT(WINAPI* EnumerateFunction)(LPDSENUMCALLBACKA callback, LPVOID context);

LRESULT add_text(HWND combo, const char* text)
{
    return SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}

// Index of the combo's selected entry, or CB_ERR when nothing is selected.
LRESULT selection(HWND dialog, int id)
{
    return SendMessageA(GetDlgItem(dialog, id), CB_GETCURSEL, 0, 0);
}

void list_screen_modes(HWND combo)
{
    DisplayMode mode;
    // Asks the source for numbers 0, 1, 2 and so on until it returns false; number is the system's
    // mode number and is kept beside each listed entry.
    for (std::uint32_t number = 0; Launcher::mode_source(number, &mode); ++number) {
        // Skipped modes make the combo index differ from the mode number: if mode 0 is 8-bit,
        // entry 0 holds mode 1.
        if (mode.bits <= 8)
            continue;
        char text[96];
        if (mode.frequency == 0)
            std::snprintf(text, sizeof text, "%ldx%ldx%ldbpp", mode.width, mode.height, mode.bits);
        else
            std::snprintf(text, sizeof text, "%ldx%ldx%ldbpp@%ldhz", mode.width, mode.height, mode.bits,
                          mode.frequency);
        // default_mode takes the index this entry is about to get; with several 640x480 modes the
        // last one wins, and with none it stays 0.
        if (mode.width == 640 && mode.height == 480)
            Launcher::default_mode = static_cast<int>(Launcher::mode_numbers.count);
        add_text(combo, text);
        Launcher::mode_numbers.push(static_cast<int>(number));
    }
    // With nothing listed, index 0 selects nothing and confirm falls back to current_mode.
    SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(Launcher::default_mode), 0);
}

void list_choices(HWND combo, const char* const* texts, int count, int selected)
{
    // Entry i is texts[i], which is what confirm's index arithmetic relies on.
    for (int i = 0; i < count; ++i)
        add_text(combo, texts[i]);
    SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

void list_sound_devices(HWND combo)
{
    SoundContext context = {combo, &Launcher::sound_devices};
    // The source calls add_sound_device once per device.
    Launcher::sound_source(Launcher::add_sound_device, &context);
    // Throws now any error a callback left behind.
    boundary.rethrow();
    Array<_GUID*>& list = Launcher::sound_devices;
    // A lone default device means no real sound device: offer none.
    if (list.count == 1 && list.at(0) == nullptr) {
        // Drops the default device's text; the array slot is reused for no_sound so that index 0
        // matches the "No sound" entry added below.
        SendMessageA(combo, CB_DELETESTRING, 0, 0);
        list.at(0) = LauncherSettings::no_sound;
    } else {
        // The last index then matches the "No sound" entry added last.
        list.push(LauncherSettings::no_sound);
    }
    add_text(combo, "No sound");
    // Selects the first device listed, or "No sound" when only the default device was found.
    SendMessageA(combo, CB_SETCURSEL, 0, 0);
}

// Gets a window's device context and releases it when the scope ends.
class DeviceContext {
public:
    explicit DeviceContext(HWND window) : window(window), dc(GetDC(window)) {}
    ~DeviceContext() { ReleaseDC(window, dc); }
    HWND window;
    HDC dc;
};

// BITMAPINFO with room for a full 256-entry colour table, so its address can be passed as
// BITMAPINFO.
struct LogoInfo {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
};

void show_logo(HWND control)
{
    std::unique_ptr<Image> picture(Image::load("launcherlogo.png"));
    LogoBitmap bitmap(picture->get_data(), picture->get_width(), picture->get_height(), picture->get_bpp());
    // The bitmap holds its own converted copy of the pixels, so the decoded image is freed
    // straight away.
    picture.reset();
    // A depth or size LogoBitmap cannot lay out leaves the control without a picture.
    if (!bitmap.valid())
        return;
    LogoInfo info;
    std::memset(&info, 0, sizeof info);
    info.header.biSize = sizeof info.header;
    info.header.biWidth = bitmap.width;
    // A negative height makes GDI read the rows top-down, the order in which LogoBitmap writes
    // them.
    info.header.biHeight = -bitmap.height;
    info.header.biPlanes = 1;
    info.header.biBitCount = static_cast<WORD>(bitmap.bits);
    info.header.biCompression = BI_RGB;
    info.header.biXPelsPerMeter = 100;
    info.header.biYPelsPerMeter = 100;
    // GDI reads 256 colours for an 8-bit bitmap: a grey ramp.
    for (int i = 0; i < 256; ++i) {
        BYTE level = static_cast<BYTE>(i);
        info.colours[i].rgbBlue = info.colours[i].rgbGreen = info.colours[i].rgbRed = level;
    }
    DeviceContext context(control);
    HBITMAP handle = CreateDIBitmap(context.dc, &info.header, CBM_INIT, bitmap.pixels.data(),
                                    reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
    SendMessageA(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(handle));
}

void set_up(HWND dialog)
{
    // A second dialog in one process starts from empty lists too.
    Launcher::mode_numbers.count = 0;
    Launcher::sound_devices.count = 0;
    Launcher::default_mode = 0;

    list_screen_modes(GetDlgItem(dialog, screen_mode_id));
    static const char* const depths[] = {"16bpp", "24bpp", "32bpp"};
    // Entry 2 (32bpp) is preselected; confirm turns index i into 16 + 8 * i bits.
    list_choices(GetDlgItem(dialog, zbuffer_id), depths, 3, 2);
    static const char* const windows[] = {"Fullscreen", "Windowed"};
    // Fullscreen, index 0, is preselected.
    list_choices(GetDlgItem(dialog, window_mode_id), windows, 2, 0);
    list_sound_devices(GetDlgItem(dialog, sound_id));
    show_logo(GetDlgItem(dialog, logo_id));
}

void confirm(HWND dialog)
{
    LauncherSettings* settings = LauncherSettings::instance();
    LRESULT window_mode = selection(dialog, window_mode_id);
    // Index 0 or no selection means fullscreen; only index 1 ("Windowed") gives a window.
    settings->fullscreen = window_mode == 0 || window_mode == CB_ERR;

    LRESULT sound = selection(dialog, sound_id);
    // The entry's index maps through sound_devices to null, a kept GUID or no_sound.
    settings->sound_device =
        sound == CB_ERR ? LauncherSettings::no_sound : Launcher::sound_devices.at(static_cast<std::uint32_t>(sound));

    LRESULT screen_mode = selection(dialog, screen_mode_id);
    // No selection falls back to the index of the 640x480 entry, or to 0.
    if (screen_mode == CB_ERR)
        screen_mode = Launcher::default_mode;
    // No mode to choose from: the window keeps the display's current mode.
    if (Launcher::mode_numbers.count == 0)
        settings->mode = LauncherSettings::current_mode;
    else
        settings->mode =
            static_cast<std::uint32_t>(Launcher::mode_numbers.at(static_cast<std::uint32_t>(screen_mode)));

    LRESULT depth = selection(dialog, zbuffer_id);
    if (depth == CB_ERR)
        depth = 2;
    // Index 0, 1 or 2 gives 16, 24 or 32 bits; no selection counts as index 2, giving 32.
    settings->zbuffer = static_cast<std::uint32_t>(16 + 8 * depth);
}

// Alt+F4 closes the dialog whichever control has the focus: Wine's combo
// box keeps the key to itself.
LRESULT CALLBACK close_keys(int code, WPARAM wparam, LPARAM lparam)
{
    // For a WH_MSGFILTER hook, lparam points at the message being filtered.
    const MSG* message = reinterpret_cast<const MSG*>(lparam);
    // Bit 29 of a key message's lParam is set while Alt is held.
    const bool alt = (message->lParam & (1 << 29)) != 0;
    if (code == MSGF_DIALOGBOX && message->message == WM_SYSKEYDOWN && message->wParam == VK_F4 && alt) {
        // The close goes to the top-level dialog, whose WM_CLOSE handling ends the process.
        SendMessageA(GetAncestor(message->hwnd, GA_ROOT), WM_SYSCOMMAND, SC_CLOSE, 0);
        // Nonzero marks the message as handled, so the focused control never sees it.
        return TRUE;
    }
    // Other hook codes and messages go on to the next hook.
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

class KeyHook {
public:
    // Hooks only the current thread, which runs the modal dialog loop, for as long as the object
    // lives.
    KeyHook() : hook(SetWindowsHookExA(WH_MSGFILTER, close_keys, nullptr, GetCurrentThreadId())) {}
    ~KeyHook()
    {
        // A failed SetWindowsHookExA leaves hook null, and then there is nothing to remove.
        if (hook)
            UnhookWindowsHookEx(hook);
    }
    HHOOK hook;
};

} // namespace

// Filled by set_up and read by confirm; index i belongs to combo entry i of the matching list.
Array<int> Launcher::mode_numbers;
Array<_GUID*> Launcher::sound_devices;
int Launcher::default_mode = 0;
Launcher::ModeSource Launcher::mode_source = Launcher::system_modes;
Launcher::SoundSource Launcher::sound_source = Launcher::system_sound_devices;
int Launcher::dialog_id = 101;

void Launcher::run(LauncherSettings*)
{
    KeyHook keys;
    // Returns the value passed to EndDialog, or a failure value when the dialog cannot be created.
    INT_PTR result =
        DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(dialog_id), nullptr, dialog_proc, 0);
    // Before any quit message: the error's report must stay on screen.
    boundary.rethrow();
    // setup_failed or a failure value posts quit code 1; wuss_id never gets here, because that
    // path has already ended the process.
    if (result != ninja_id)
        PostQuitMessage(1);
}

INT_PTR CALLBACK Launcher::dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        // set_up's error stays in the boundary for run to rethrow, and the dialog closes with
        // setup_failed.
        if (!boundary.guard([dialog] { set_up(dialog); }))
            EndDialog(dialog, setup_failed);
        // FALSE keeps the system from setting the default keyboard focus.
        return FALSE;
    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case ninja_id:
            // Reading the choices can fail too; the dialog then ends with setup_failed and run
            // rethrows the error.
            if (boundary.guard([dialog] { confirm(dialog); }))
                EndDialog(dialog, ninja_id);
            else
                EndDialog(dialog, setup_failed);
            return TRUE;
        case wuss_id:
            EndDialog(dialog, wuss_id);
            // The process ends here, so this result never reaches run.
            ExitProcess(0);
        default:
            return FALSE;
        }
    case WM_CLOSE:
        EndDialog(dialog, wuss_id);
        ExitProcess(0);
    default:
        // FALSE leaves the message to the default dialog handling.
        return FALSE;
    }
}

BOOL CALLBACK Launcher::add_sound_device(GUID* device, const char* description, const char*, void* context)
{
    SoundContext* sound = static_cast<SoundContext*>(context);
    bool added = boundary.guard([device, description, sound] {
        // The driver opens the device after the enumeration has returned:
        // keep a copy whose address never changes.
        static std::deque<GUID> copies;
        // A null device, the default device, is stored as null.
        GUID* kept = nullptr;
        if (device) {
            // std::deque keeps existing elements at the same addresses on push_back, so pointers
            // kept earlier stay valid.
            copies.push_back(*device);
            kept = &copies.back();
        }
        add_text(sound->combo, description);
        sound->list->push(kept);
    });
    // FALSE after an error stops the enumeration; TRUE asks for the next device.
    return added ? TRUE : FALSE;
}

bool Launcher::system_modes(std::uint32_t number, DisplayMode* mode)
{
    DEVMODEA settings;
    // Zeroed, with dmSize set, as EnumDisplaySettingsA expects.
    std::memset(&settings, 0, sizeof settings);
    settings.dmSize = sizeof settings;
    settings.dmDriverExtra = 0;
    // False once number passes the last mode, which ends the listing loop.
    if (!EnumDisplaySettingsA(nullptr, number, &settings))
        return false;
    mode->width = static_cast<long>(settings.dmPelsWidth);
    mode->height = static_cast<long>(settings.dmPelsHeight);
    mode->bits = static_cast<long>(settings.dmBitsPerPel);
    mode->frequency = static_cast<long>(settings.dmDisplayFrequency);
    return true;
}

void Launcher::system_sound_devices(SoundCallback callback, void* context)
{
    // Loaded for the rest of the run: the sound driver uses it again.
    HMODULE library = LoadLibraryA("dsound.dll");
    // With no library or no entry point, no callback runs and the sound list offers only "No
    // sound".
    if (!library)
        return;
    EnumerateFunction enumerate =
        reinterpret_cast<EnumerateFunction>(reinterpret_cast<void*>(GetProcAddress(library, "DirectSoundEnumerateA")));
    if (enumerate)
        enumerate(callback, context);
}
