// gtest before Xlib: Xlib defines macros (None, Bool) that gtest uses as names.
#include <gtest/gtest.h>

#include "Demo.h"
#include "Factory.h"
#include "File.h"
#include "ProgramRun.h"
#include "Registry.h"
#include "TempDir.h"
#include "WindowLookup.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>

namespace {

const std::string switches_line =
    "Couldn't open GTK+ interface (disabling because of command line options), reverting to command line.\n";

// What the window shows, as a hash of every 7th pixel of every 7th row,
// and whether anything in it is lit. Empty when the window cannot be read.
struct Look {
    bool read = false;
    unsigned long long hash = 0;
    bool lit = false;
};

Look look_at(Display* display, Window window)
{
    Look look;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return look;
    XImage* image = XGetImage(display, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                              AllPlanes, ZPixmap);
    if (!image)
        return look;
    look.read = true;
    look.hash = 1469598103934665603ull;
    for (int y = 0; y < attributes.height; y += 7) {
        for (int x = 0; x < attributes.width; x += 7) {
            unsigned long pixel = XGetPixel(image, x, y) & 0xFFFFFF;
            look.hash = (look.hash ^ pixel) * 1099511628211ull;
            look.lit = look.lit || pixel != 0;
        }
    }
    XDestroyImage(image);
    return look;
}

} // namespace

// The README's sample show, made by the project's own tool, played through
// to its end by the real program, with music where the test servers give
// sound.
TEST(SampleShow, PlaysThroughToItsEnd)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no X server (run under tests/env/with-servers.sh)";
    TempDir dir;
    ASSERT_EQ(0, std::system(MAKE_SAMPLE_SHOW_PATH " > /dev/null"));

    // Every element the program knows appears in the script.
    {
        std::unique_ptr<File> script(File::open("demo.xml"));
        std::string text(static_cast<const char*>(script->get_data()), size_t(script->get_size()));
        char name[] = "demoplayer";
        char* argv[] = { name, nullptr };
        Demo registry(1, argv);
        register_factories(&registry);
        for (int i = 0; i < registry.factory_count; ++i) {
            std::string element = registry.factories[i]->get_name();
            EXPECT_NE(std::string::npos, text.find("<" + element + " ")) << element;
        }
    }

    std::vector<std::string> env;
    std::vector<std::string> args = { "-windowed" };
    const char* pulsedsp = std::getenv("DEMO_TEST_PULSEDSP");
#ifdef DEMO_TEST_SANITIZED
    // The sanitizers' leak check does not always survive the preloaded
    // sound library: the sanitizer build plays without sound.
    pulsedsp = nullptr;
#endif
    if (pulsedsp && *pulsedsp)
        env.push_back("LD_PRELOAD=" + std::string(pulsedsp));
    else
        args.push_back("-nosound");

    Watch x;
    ASSERT_NE(nullptr, x.display);
    auto begin = std::chrono::steady_clock::now();
    ProgramRun run(args, env);
    std::set<unsigned long long> seen;
    int lit = 0;
    Window window = 0;
    while (run.running() && std::chrono::steady_clock::now() - begin < std::chrono::seconds(90)) {
        if (!window)
            window = find_window(x.display, DefaultRootWindow(x.display), "demoplayer sample show");
        if (window) {
            Look look = look_at(x.display, window);
            if (look.read) {
                seen.insert(look.hash);
                lit += look.lit;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    int status = run.wait(10);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_EQ(0, status) << run.error_output();
    EXPECT_EQ(switches_line, run.error_output());
    // The show is twelve seconds long; it ends by itself.
    EXPECT_GE(seconds, 12.0);
    EXPECT_GT(lit, 10);
    EXPECT_GE(seen.size(), 10u) << "the frames should change as the show goes on";
}
