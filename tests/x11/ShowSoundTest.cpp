// The real program plays a show with music under PulseAudio's OSS
// emulation, recorded and watched (ShowSoundCheck.h); without sound the
// music is skipped and the wall clock runs.

// gtest before Xlib: Xlib defines macros (None, Bool) that gtest uses as names.
#include <gtest/gtest.h>

#include "MusicEncoder.h"
#include "ProgramRun.h"
#include "ShowFixture.h"
#include "ShowSoundCheck.h"
#include "TempDir.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// The device's count of consumed bytes, the recorder's timing and the
// frame's way to the screen together: the picture was seen to lag the
// sound by 10 to 45 ms once playing, and by up to 115 ms within the first
// second, while the device settles.
const SyncTolerance oss_tolerance = { 0.1, 0.15 };

} // namespace

TEST(ShowSound, TheMusicArrivesWholeAndTheShowFollowsIt)
{
    const char* library = std::getenv("DEMO_TEST_PULSEDSP");
    const char* sink = std::getenv("DEMO_TEST_PULSE_SINK");
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no X server (run under tests/env/with-servers.sh)";
    if (!library || !*library || !sink || !*sink)
        GTEST_SKIP() << "DEMO_TEST_PULSEDSP is not set: real sound needs the PulseAudio server "
                        "that tests/env/with-servers.sh starts";
#ifdef DEMO_TEST_SANITIZED
    // The sanitizers slow the player's start by a frame or more, and their
    // leak check does not always survive the preloaded sound library; the
    // plain build measures the timing, the unit and driver tests cover the
    // memory checks.
    GTEST_SKIP() << "timing of the whole show is measured in the plain build";
#endif
    // With a jump the show starts late in its own time too: a wall clock
    // would flash a second early.
    for (double jump : { 0.0, 1.0 }) {
        SCOPED_TRACE(testing::Message() << "jump " << jump);
        TempDir dir;
        // The sanitizer build's runs add their own preload to this one.
        auto start = [](const std::vector<std::string>& env) {
            return std::make_unique<ProgramRun>(std::vector<std::string> { "-windowed", "-320x240" }, env);
        };
        play_and_check_show_sound(jump, sink, start, { "LD_PRELOAD=" + std::string(library) }, oss_tolerance);
        if (HasFatalFailure())
            return;
    }
}

class ShowClock : public ShowTest {};

TEST_F(ShowClock, WithoutSoundTheMusicIsSkippedAndTheWallClockRuns)
{
    const std::string script = "<demo><music file='tone.ogg'/><invert curve='linear'><start time='0' alpha='0'/>"
                               "<end time='0.6' alpha='0'/></invert></demo>";
    ASSERT_TRUE(load({ { "demo.xml", script }, { "tone.ogg", encode_tone(1.0) } },
                     { "-windowed", "-320x240" }))
        << error;
    // With sound the clock stands until the music plays, whatever the wall
    // clock says.
    ASSERT_NE(nullptr, demo->music);
    demo->clock_start = std::chrono::steady_clock::now() - std::chrono::seconds(5);
    EXPECT_EQ(0.01f, demo->current_time());

    ASSERT_TRUE(load({ { "demo.xml", script }, { "tone.ogg", encode_tone(1.0) } },
                     { "-windowed", "-320x240", "-nosound" }))
        << error;
    EXPECT_EQ(nullptr, demo->music);
    EXPECT_EQ(2, demo->event_count);
    auto begin = std::chrono::steady_clock::now();
    demo->play();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // The show lasts its 0.6 s of wall-clock time.
    EXPECT_GE(seconds, 0.6);
    EXPECT_LT(seconds, 3.0);
}
