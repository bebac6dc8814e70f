/*
 * Supports tests that play a script in a real X window and inspect the rendered frames. load
 * writes the pack and argv, builds the Demo, registers element factories and parses demo.xml. It
 * must run before play. play then installs a ScriptedRun as the demo's observer, which feeds the
 * clock from the given times and copies each drawn frame.
 */
#include "ShowFixture.h"

#include "Exception.h"
#include "File.h"
#include "GLHeaders.h"
#include "GLWindow.h"
#include "Registry.h"

#include <cstdlib>

unsigned FrameGrab::at(int x, int y) const
{
    // Out-of-range points return 0xFFFFFFFF, which no 0xRRGGBB value equals.
    if (x < 0 || y < 0 || x >= width || y >= height)
        return 0xFFFFFFFFu;
    // Rows are stored bottom-up, so with height 480, y=0 reads row 479.
    size_t i = (size_t(height - 1 - y) * width + x) * 3;
    return unsigned(rgb[i]) << 16 | unsigned(rgb[i + 1]) << 8 | rgb[i + 2];
}

unsigned FrameGrab::at_fraction(double fx, double fy) const
{
    // fx of 1.0 gives x == width, which is out of range and returns the sentinel.
    return at(int(fx * width), int(fy * height));
}

ScriptedRun::ScriptedRun(Demo& demo, std::vector<float> times) : demo(demo), times(std::move(times)) {}

float ScriptedRun::time()
{
    // Past the list, the last time repeats, so times must not be empty.
    float t = next < times.size() ? times[next] : times.back();
    ++next;
    return t;
}

void ScriptedRun::frame_drawn()
{
    FrameGrab grab;
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    grab.width = viewport[2];
    grab.height = viewport[3];
    grab.rgb.resize(size_t(grab.width) * grab.height * 3);
    // Alignment 1 keeps rows at width*3 bytes; the default 4 would pad odd widths past the
    // buffer's size.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(viewport[0], viewport[1], grab.width, grab.height, GL_RGB, GL_UNSIGNED_BYTE, grab.rgb.data());
    frames.push_back(std::move(grab));
    if (next >= times.size())
        demo.window->quit = true;
}

void ShowTest::SetUp()
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no X server (run under tests/env/with-servers.sh)";
}

bool ShowTest::load(const std::vector<PackEntry>& entries, const std::vector<std::string>& switches)
{
    write_pack("demo.dat", entries);
    args.assign(1, "demoplayer");
    args.insert(args.end(), switches.begin(), switches.end());
    argv.clear();
    // argv points into args' strings, so args must stay unchanged while demo uses them.
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    demo.reset(new Demo(int(args.size()), argv.data()));
    try {
        register_factories(demo.get());
        add_factories(demo.get());
        std::unique_ptr<File> script(File::open("demo.xml"));
        demo->parse_script(script.get());
    } catch (Exception* e) {
        error = e->get_message();
        return false;
    }
    return true;
}

const std::vector<FrameGrab>& ShowTest::play(std::vector<float> times)
{
    run.reset(new ScriptedRun(*demo, std::move(times)));
    demo->observer = run.get();
    demo->play();
    return run->frames;
}

::testing::AssertionResult colour_near(unsigned expected, unsigned actual, int tolerance)
{
    // Shifts 0, 8 and 16 compare blue, green and red.
    for (int shift = 0; shift <= 16; shift += 8) {
        int e = (expected >> shift) & 0xFF;
        int a = (actual >> shift) & 0xFF;
        if (std::abs(e - a) > tolerance) {
            char text[96];
            std::snprintf(text, sizeof text, "expected %06X, got %06X", expected, actual);
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}
