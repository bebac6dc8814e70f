/*
 * Checks that the launcher dialog draws launcherlogo.png from the demo.dat pack in its logo
 * control, with the picture's own colours for several PNG colour types. It also checks that a
 * missing or damaged logo makes DialogDriver::run throw instead of showing the dialog. The fixture
 * supplies one 640x480 mode and no sound devices, so only the logo varies, and restores the system
 * sources afterwards. Each case writes a fresh pack, runs the dialog, reads the drawn pixels back
 * through GetPixel and presses "Ninja!".
 */
#include "DialogDriver.h"
#include "Exception.h"
#include "Launcher.h"
#include "LauncherSettings.h"
#include "PackWriter.h"
#include "PictureEncoder.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const int logo_id = 103;

// Reports one mode at index 0 and ends the listing at index 1.
bool one_mode(std::uint32_t number, DisplayMode* mode)
{
    if (number > 0)
        return false;
    *mode = {640, 480, 32, 60};
    return true;
}

// Reports no devices at all.
void no_devices(Launcher::SoundCallback, void*) {}

class LauncherLogoTest : public testing::Test {
protected:
    void SetUp() override
    {
        Launcher::mode_source = one_mode;
        Launcher::sound_source = no_devices;
    }
    void TearDown() override
    {
        Launcher::mode_source = Launcher::system_modes;
        Launcher::sound_source = Launcher::system_sound_devices;
    }
    TempDir dir;
};

struct Rgb {
    unsigned r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

std::ostream& operator<<(std::ostream& out, const Rgb& c)
{
    return out << "(" << c.r << "," << c.g << "," << c.b << ")";
}

struct LogoCase {
    const char* name;
    int width;
    int height;
    int colour_type;
    std::vector<unsigned> samples;
    std::vector<Rgb> shown;  // row by row
};

// What the logo control shows, pixel by pixel, as drawn on screen.
std::vector<Rgb> shown_pixels(HWND dialog, int width, int height)
{
    HWND control = GetDlgItem(dialog, logo_id);
    // Forces a synchronous repaint of the dialog and its children, so the logo is drawn before its
    // pixels are read.
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    HDC dc = GetDC(control);
    std::vector<Rgb> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Coordinates are relative to the control, so (0,0) is the logo's top-left pixel.
            COLORREF colour = GetPixel(dc, x, y);
            pixels.push_back({GetRValue(colour), GetGValue(colour), GetBValue(colour)});
        }
    }
    ReleaseDC(control, dc);
    return pixels;
}

TEST_F(LauncherLogoTest, LogosOfEveryDepthShowTheirOwnColours)
{
    // colour_type follows PNG: 6 RGBA, 2 RGB, 0 grey, 4 grey with alpha. Alpha is ignored: the
    // pixel with alpha 0 still shows pure blue, and grey g shows as (g,g,g). The odd widths give
    // rows whose byte counts are not multiples of four.
    const LogoCase cases[] = {
        {"32-bit RGBA", 3, 2, 6,
         {255, 0, 0, 255,  0, 255, 0, 128,  0, 0, 255, 0,
          10, 20, 30, 255,  200, 100, 50, 255,  255, 255, 255, 255},
         {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 20, 30}, {200, 100, 50}, {255, 255, 255}}},
        {"24-bit RGB, odd width", 5, 3, 2,
         {255, 0, 0,  0, 255, 0,  0, 0, 255,  1, 2, 3,  250, 128, 7,
          9, 8, 7,  255, 255, 0,  0, 255, 255,  255, 0, 255,  64, 64, 64,
          30, 60, 90,  90, 60, 30,  0, 0, 0,  255, 255, 255,  12, 34, 56},
         {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {1, 2, 3}, {250, 128, 7},
          {9, 8, 7}, {255, 255, 0}, {0, 255, 255}, {255, 0, 255}, {64, 64, 64},
          {30, 60, 90}, {90, 60, 30}, {0, 0, 0}, {255, 255, 255}, {12, 34, 56}}},
        {"8-bit grey, odd width", 3, 3, 0,
         {0, 17, 34,  128, 200, 255,  1, 254, 99},
         {{0, 0, 0}, {17, 17, 17}, {34, 34, 34}, {128, 128, 128}, {200, 200, 200}, {255, 255, 255},
          {1, 1, 1}, {254, 254, 254}, {99, 99, 99}}},
        {"16-bit grey and alpha", 3, 2, 4,
         {0, 255,  90, 0,  180, 128,  255, 255,  33, 10,  66, 255},
         {{0, 0, 0}, {90, 90, 90}, {180, 180, 180}, {255, 255, 255}, {33, 33, 33}, {66, 66, 66}}},
    };
    for (const LogoCase& c : cases) {
        SCOPED_TRACE(c.name);
        PNGOptions options;
        options.colour_type = c.colour_type;
        write_pack("demo.dat", {PackEntry("launcherlogo.png", encode_png(c.width, c.height, options, c.samples))});
        std::vector<Rgb> shown;
        DialogDriver driver;
        driver.act = [&](HWND dialog) {
            shown = shown_pixels(dialog, c.width, c.height);
            click(dialog, 1001);
        };
        driver.run();
        EXPECT_TRUE(driver.shown);
        EXPECT_EQ(shown, c.shown);
    }
}

// Runs the dialog and reports the thrown exception's kind and message, adding " +quit" if a quit
// message was posted; "nothing" means run returned normally.
std::string thrown_by_run()
{
    DialogDriver driver;
    try {
        driver.run();
    } catch (FileNotFoundException* e) {
        return std::string("not found: ") + e->get_message() + (driver.quit_posted ? " +quit" : "");
    } catch (Exception* e) {
        return std::string("error: ") + e->get_message() + (driver.quit_posted ? " +quit" : "");
    }
    return "nothing";
}

TEST_F(LauncherLogoTest, AnUnusableLogoEndsTheDialogAndIsThrownWithoutAQuitMessage)
{
    write_pack("demo.dat", {PackEntry("other.png", "x")});
    // A pack without launcherlogo.png ends with "not found", and no window with the dialog's title
    // is left open.
    EXPECT_EQ(thrown_by_run(), "not found: launcherlogo.png not found");
    EXPECT_EQ(FindWindowA(nullptr, DialogDriver::title), nullptr);

    write_pack("demo.dat", {PackEntry("launcherlogo.png", "not a picture at all")});
    std::string damaged = thrown_by_run();
    // Bytes that are not a picture give some Exception; only its kind and the absence of a quit
    // message are checked, not its wording.
    EXPECT_EQ(damaged.rfind("error: ", 0), 0u) << damaged;
    EXPECT_EQ(damaged.find("+quit"), std::string::npos) << damaged;

    // The dialog works again afterwards: the error was not left behind.
    PNGOptions options;
    write_pack("demo.dat", {PackEntry("launcherlogo.png", encode_png(1, 1, options, {1, 2, 3}))});
    EXPECT_EQ(thrown_by_run(), "nothing");
}

} // namespace
