/*
 * Drives a Demo through scripted frame times and checks which events start, draw, stop and are
 * deleted, and what ends up on screen. Each test writes a script into demo.dat and parses it, with
 * image elements built as RecordingEvent and invert elements as ColourEvent. It then sets a
 * ScriptedRun as the demo's observer and calls play. RecordingEvent::log is static and shared by
 * every test, so SetUp empties it first. Frame entries carry a fraction of the event's span: B
 * from 0 to 2 s logs 0.500 at 1 s.
 */
#include "Demo.h"
#include "DemoHandler.h"
#include "Exception.h"
#include "Factory.h"
#include "File.h"
#include "GLHeaders.h"
#include "GLWindow.h"
#include "PackWriter.h"
#include "ParamMap.h"
#include "ScriptFixture.h"
#include "ShowFixture.h"
#include "TempDir.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// Draws a full-screen quad of its "colour" attribute (0xRRGGBB) at the
// depth of its layer, so that frames show which effects ran, in what order.
class ColourEvent : public Event {
public:
    // The colour is parsed as hexadecimal, so 'ff0000' gives 0xFF0000; non-hex text makes
    // std::stoul throw std::invalid_argument. The mere presence of a half attribute sets half,
    // whatever its value.
    ColourEvent(Demo* demo, const char* title, const char* element, ParamMap* attributes)
        : Event(demo, title, element, attributes, nullptr),
          colour(static_cast<unsigned>(std::stoul(attributes->get_string("colour"), nullptr, 16))),
          half(attributes->has("half"))
    {
    }
    void frame(float) override
    {
        // Identity matrices make (-1,-1) to (1,1) span the whole viewport, and push/pop keeps the
        // demo's own matrices intact. With the depth test off, only drawing order decides which
        // colour ends on top.
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        // Splits 0xRRGGBB into bytes, e.g. 0x00FF00 gives 0, 255, 0.
        glColor3ub((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF);
        // With half, the right edge sits at x 0, so only the left half is filled: the sample at
        // 0.25 of the width sees it and the one at 0.75 does not.
        float right = half ? 0.0f : 1.0f;
        glBegin(GL_QUADS);
        glVertex2f(-1, -1);
        glVertex2f(right, -1);
        glVertex2f(right, 1);
        glVertex2f(-1, 1);
        glEnd();
        glPopMatrix();
        // Pops in reverse order and leaves MODELVIEW current, as it was on entry.
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
    }
    unsigned colour;
    bool half;
};

// The colours at a quarter and three quarters of the width, mid-height.
std::vector<std::pair<unsigned, unsigned>> samples(const ScriptedRun& run)
{
    std::vector<std::pair<unsigned, unsigned>> out;
    // One pair per grabbed frame: the left sample first, then the right one.
    for (const FrameGrab& f : run.frames)
        out.push_back({ f.at_fraction(0.25, 0.5), f.at_fraction(0.75, 0.5) });
    return out;
}

// An argv-style array: pointers into texts plus a null terminator. texts never changes after
// construction, so the pointers stay valid for the fixture's life; a copy of Args would still
// point into the original's strings.
struct Args {
    std::vector<std::string> texts{ "demoplayer", "-windowed", "-640x480" };
    std::vector<char*> pointers;
    Args()
    {
        for (std::string& t : texts)
            pointers.push_back(&t[0]);
        pointers.push_back(nullptr);
    }
};

class FrameLoop : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skips, rather than fails, when no X display is available.
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no X server (run under tests/env/with-servers.sh)";
        RecordingEvent::log.clear();
    }

    void parse(const std::string& script)
    {
        // The script is stored as demo.xml inside the demo.dat pack and read back through
        // File::open. dir is declared first, so it exists before the Demo and is removed only
        // after the Demo has been destroyed.
        write_pack("demo.dat", { { "demo.xml", script } });
        demo.reset(new Demo(int(args.texts.size()), args.pointers.data()));
        // Maps element names to handlers: demo to DemoHandler, image to RecordingEvent and invert
        // to ColourEvent.
        demo->add_factory(HandlerFactory<DemoHandler>::registered_as("demo"));
        demo->add_factory(HandlerFactory<RecordingEvent>::registered_as("image"));
        demo->add_factory(HandlerFactory<ColourEvent>::registered_as("invert"));
        // Exceptions are thrown as pointers; FAIL records the message and returns from parse only.
        try {
            std::unique_ptr<File> file(File::open("demo.xml"));
            demo->parse_script(file.get());
        } catch (Exception* e) {
            FAIL() << e->get_message();
        }
    }

    std::vector<std::string> recorded_log() const
    {
        std::vector<std::string> out;
        for (const std::string& line : RecordingEvent::log)
            out.push_back(line);
        return out;
    }

    TempDir dir;
    Args args;
    std::unique_ptr<Demo> demo;
};

// Builds one image element with a linear curve, alpha 0 at start, and times and layer written by
// std::to_string, e.g. '2.000000'.
std::string effect(const char* title, float start, float end, float layer = 0)
{
    return "<image title='" + std::string(title) + "' curve='linear' layer='" + std::to_string(layer)
        + "'><start time='" + std::to_string(start) + "' alpha='0'/><end time='" + std::to_string(end)
        + "'/></image>";
}

} // namespace

TEST_F(FrameLoop, StartsStopsEventsOnTimeAndEndsWithTheLastElement)
{
    // D is the last element, so its end (1 s) is the show's end.
    parse("<demo>" + effect("B", 0, 2, 1) + effect("A", 1, 3, 2) + effect("C", 0.5f, 4, 3)
          + effect("D", 0, 1, 4) + "</demo>");
    // The end is 1 s, D's end, even though C runs until 4 s.
    EXPECT_EQ(1.0f, demo->events[0]->end_time);
    ScriptedRun run(*demo, { 0, 0, 1, 2 });
    demo->observer = &run;
    demo->play();
    // Fractions at 1 s: C spans 0.5 to 4 s, so (1 - 0.5) / 3.5 = 0.143; D spans 0 to 1 s, so it
    // logs 1.000.
    std::vector<std::string> want = {
        "start B", "frame B 0.000",
        "start A", "start C", "start D", "frame B 0.500", "frame A 0.000", "frame C 0.143", "frame D 1.000",
        // Past the show's end the demo handler stops every running event;
        // nothing is drawn after that.
        "stop B", "stop A", "stop C", "stop D",
    };
    EXPECT_EQ(want, recorded_log());
    // The first event is no longer active once play returns.
    EXPECT_FALSE(demo->events[0]->active);
    EXPECT_EQ(3u, run.frames.size());
}

TEST_F(FrameLoop, RetiresFromTheThirdEventOnAndPassesOverLateStarts)
{
    parse("<demo>" + effect("First", 0, 1, 1) + effect("A", 10, 11, 2) + effect("B", 5, 8, 3)
          + effect("E", 0, 12, 4) + "</demo>");
    ScriptedRun run(*demo, { 0, 0, 1.5f, 10, 11.5f });
    demo->observer = &run;
    demo->play();
    // E spans 0 to 12 s: 10 / 12 = 0.833 at 10 s and 11.5 / 12 = 0.958 at 11.5 s.
    std::vector<std::string> want = {
        "start First", "frame First 0.000",
        "stop First",
        // At 10 s: A starts; B is taken, its end has passed: never shown; E
        // starts late.
        "start A", "start E", "frame A 0.000", "frame E 0.833",
        // At 11.5 s A (third event) is stopped and deleted.
        "stop A", "delete A", "frame E 0.958",
        "stop E",
    };
    EXPECT_EQ(want, recorded_log());
    // Only A, the third slot, is cleared. The second slot, First, is stopped but kept.
    EXPECT_EQ(nullptr, demo->events[2]);
    EXPECT_NE(nullptr, demo->events[1]);
}

TEST_F(FrameLoop, DrawsByLayerAndClearsEveryFrame)
{
    // Layers run from -5 (white, full) through 1 (green, left half) and 2 (red, full) to 3 (blue,
    // left half). The uncoloured image element lasts until 4 s and keeps the show running after
    // every invert has ended.
    parse("<demo>"
          "<invert colour='ff0000' layer='2'><start time='0'/><end time='1'/></invert>"
          "<invert colour='00ff00' layer='1' half='1'><start time='0'/><end time='2'/></invert>"
          "<invert colour='0000ff' layer='3' half='1'><start time='0'/><end time='1'/></invert>"
          "<invert colour='ffffff' layer='-5'><start time='0'/><end time='3'/></invert>"
          "<image curve='linear'><start time='0' alpha='0'/><end time='4'/></image>"
          "</demo>");
    ScriptedRun run(*demo, { 0, 0.5f, 1.5f, 2.5f, 3.5f });
    demo->observer = &run;
    demo->play();
    auto pixels = samples(run);
    ASSERT_EQ(4u, pixels.size());
    // white (-5), then green (1, left half), red (2), blue (3, left half)
    EXPECT_EQ(std::make_pair(0x0000FFu, 0xFF0000u), pixels[0]);
    // At 1.5 s red and blue have ended, so green remains on the left and white on the right.
    EXPECT_EQ(std::make_pair(0x00FF00u, 0xFFFFFFu), pixels[1]);
    // At 2.5 s green has also ended, so white covers both samples.
    EXPECT_EQ(std::make_pair(0xFFFFFFu, 0xFFFFFFu), pixels[2]);
    // At 3.5 s no invert is running, and the frame being cleared shows as black.
    EXPECT_EQ(std::make_pair(0x000000u, 0x000000u), pixels[3]);
}

TEST_F(FrameLoop, QuitEndsTheShowAfterTheCurrentFrame)
{
    parse("<demo>" + effect("A", 0, 100) + effect("B", 0, 100) + effect("C", 0, 100) + "</demo>");
    ScriptedRun run(*demo, { 0, 0, 1, 2 });
    demo->observer = &run;
    demo->play();
    std::vector<std::string> want = {
        "start A", "start B", "start C", "frame A 0.000", "frame B 0.000", "frame C 0.000",
        "frame A 0.010", "frame B 0.010", "frame C 0.010",
        "frame A 0.020", "frame B 0.020", "frame C 0.020",
        "stop A", "stop B", "stop C",
    };
    std::vector<std::string> log = recorded_log();
    // Equal layers may be drawn in any order: compare per frame as sets.
    ASSERT_EQ(want.size(), log.size());
    // The log falls into groups of three (starts, then each frame, then stops); each group is
    // sorted on both sides before comparing.
    for (size_t i = 0; i < want.size(); i += 3) {
        std::vector<std::string> a(want.begin() + i, want.begin() + i + 3);
        std::vector<std::string> b(log.begin() + i, log.begin() + i + 3);
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        EXPECT_EQ(a, b);
    }
    EXPECT_EQ(3u, run.frames.size());
}
