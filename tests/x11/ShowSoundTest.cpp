// The real program plays a show with music under PulseAudio's OSS
// emulation. The null sink's monitor is recorded while the window's pixels
// are watched: the tone must arrive whole, and the show's white flashes,
// timed in show time, must appear when the recording's silent gaps are
// heard.

// gtest before Xlib: Xlib defines macros (None, Bool) that gtest uses as names.
#include <gtest/gtest.h>

#include "MusicEncoder.h"
#include "PackWriter.h"
#include "ProgramRun.h"
#include "ShowFixture.h"
#include "SoundRecording.h"
#include "WindowLookup.h"
#include "TempDir.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const double rate = 44100;
const double tone_seconds = 3.0;
const double tone_hz = 440;
// Amplitude 0.5 of full scale: RMS 0.5 / sqrt(2).
const double tone_rms = 0.5 * 32767 / std::sqrt(2.0);
// Samples above this are sound, below it silence.
const int loud = 3000;
// Quiet stretches longer than this are gaps; a sine is quiet only near its
// zero crossings, a fraction of a millisecond.
const double shortest_gap = 0.02;
// The show's clock runs this far ahead of the music's.
const double clock_lead = 0.01;
// Sound and picture agree within this: the device's count of consumed
// bytes, the recorder's timing and the frame's way to the screen together.
// The picture was seen to lag the sound by 10 to 45 ms once playing, and
// by up to 115 ms within the first second, while the device settles.
const double sync_tolerance = 0.1;
const double settling_seconds = 1.0;
const double settling_tolerance = 0.15;

struct Span {
    double from, to;
};

// Silent in the tone, in seconds of the stream; the show flashes white over
// each, and once more after the music's end, when the clock runs on.
const Span gaps[] = { { 0.5, 0.8 }, { 1.8, 2.1 } };
const Span after_end = { 3.3, 3.5 };
const double show_end = 3.8;

std::string seconds_text(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

std::string flash(const Span& span)
{
    return "<invert curve='linear'><start time='" + seconds_text(span.from) + "' alpha='1'/><end time='"
        + seconds_text(span.to) + "' alpha='1'/></invert>";
}

std::string show_script(double jump)
{
    std::string script = "<demo title='show sound'><music file='tone.ogg' jump='" + seconds_text(jump) + "'/>";
    for (const Span& gap : gaps)
        script += flash({ gap.from + clock_lead, gap.to + clock_lead });
    script += flash(after_end);
    // Invisible; its end is the show's end.
    script += "<invert curve='linear'><start time='0' alpha='0'/><end time='" + seconds_text(show_end)
        + "' alpha='0'/></invert>";
    return script + "</demo>";
}

// The quiet stretches long enough to be the tone's gaps (in frames), and
// the longest of the others, which must be too short to be a dropout.
struct Gaps {
    std::vector<Span> gaps;
    size_t longest_other_quiet = 0;
};

Gaps find_gaps(const Heard& heard)
{
    Gaps found;
    for (const Quiet& quiet : heard.quiet) {
        if (quiet.length >= shortest_gap * rate)
            found.gaps.push_back({ double(quiet.start), double(quiet.start + quiet.length) });
        else
            found.longest_other_quiet = std::max(found.longest_other_quiet, quiet.length);
    }
    return found;
}

// Looks at the window's centre, with the monotonic time of each look.
struct Look {
    double wall;
    bool white;
    bool black;
};

// A white stretch of looks: between the last look before it and the
// first after it.
struct Flash {
    double before_on, on, off, after_off;
};

std::vector<Flash> flashes(const std::vector<Look>& looks)
{
    std::vector<Flash> found;
    for (size_t i = 0; i < looks.size(); ++i) {
        if (!looks[i].white || (i > 0 && looks[i - 1].white))
            continue;
        size_t last = i;
        while (last + 1 < looks.size() && looks[last + 1].white)
            ++last;
        double before = i > 0 ? looks[i - 1].wall : -1e300;
        double after = last + 1 < looks.size() ? looks[last + 1].wall : 1e300;
        found.push_back({ before, looks[i].wall, looks[last].wall, after });
    }
    return found;
}

// The window once it is viewable, recording all the while.
Window wait_for_window(Display* display, ProgramRun& run, Recorder& recorder, XWindowAttributes& attributes)
{
    double deadline = monotonic_seconds() + 20;
    while (run.running() && monotonic_seconds() < deadline) {
        Window w = find_window(display, DefaultRootWindow(display), "show sound");
        if (w && XGetWindowAttributes(display, w, &attributes) && attributes.map_state == IsViewable)
            return w;
        recorder.read_for(0.02);
    }
    return 0;
}

// Looks at the window's centre until the player exits, recording all the
// while; each look is timed at the middle of its round trip.
std::vector<Look> watch(Display* display, Window window, const XWindowAttributes& attributes, ProgramRun& run,
                        Recorder& recorder)
{
    std::vector<Look> looks;
    double deadline = monotonic_seconds() + 30 + show_end;
    while (run.running() && monotonic_seconds() < deadline) {
        recorder.read_for(0.002);
        double asked = monotonic_seconds();
        XImage* image = XGetImage(display, window, attributes.width / 2, attributes.height / 2, 1, 1, AllPlanes, ZPixmap);
        double answered = monotonic_seconds();
        if (!image)
            continue;
        unsigned long pixel = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        unsigned r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
        looks.push_back({ (asked + answered) / 2, r > 0xC0 && g > 0xC0 && b > 0xC0, r < 0x40 && g < 0x40 && b < 0x40 });
    }
    return looks;
}

void check_sound(double jump, const std::vector<short>& samples, const Heard& heard, std::vector<Span>& expected_gaps)
{
    Gaps found = find_gaps(heard);
    ASSERT_TRUE(heard.any) << "nothing was heard";
    // Whole: as long as the music from the jump, silent where it is.
    EXPECT_NEAR(tone_seconds - jump, (heard.end + 1 - heard.onset) / rate, 0.03);
    for (const Span& gap : gaps) {
        if (gap.from >= jump)
            expected_gaps.push_back(gap);
    }
    ASSERT_EQ(expected_gaps.size(), found.gaps.size());
    for (size_t i = 0; i < found.gaps.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "gap at " << expected_gaps[i].from);
        EXPECT_NEAR(expected_gaps[i].from - jump, (found.gaps[i].from - heard.onset) / rate, 0.03);
        EXPECT_NEAR(expected_gaps[i].to - expected_gaps[i].from, (found.gaps[i].to - found.gaps[i].from) / rate, 0.03);
    }
    // No dropouts elsewhere.
    EXPECT_LT(found.longest_other_quiet / rate, 0.002);
    size_t from = heard.onset + size_t(0.05 * rate);
    size_t to = found.gaps.empty() ? heard.end : size_t(found.gaps[0].from);
    to -= size_t(0.05 * rate);
    EXPECT_NEAR(tone_hz, frequency(samples, from, to), tone_hz * 0.01);
    EXPECT_NEAR(tone_rms, rms(samples, from, to), tone_rms * 0.15);
}

// The white edge was seen between two looks; the sound's moment must lie
// between them, within the tolerance.
void expect_edge(const char* what, double sound, double last_before, double first_after, double tolerance)
{
    SCOPED_TRACE(what);
    std::printf("%s: heard at %+.3f s from the last look before the edge, %+.3f s from the first after\n", what,
                sound - last_before, sound - first_after);
    EXPECT_GE(sound, last_before - tolerance);
    EXPECT_LE(sound, first_after + tolerance);
}

void check_sync(const Recorder& recorder, const Heard& heard, const std::vector<Span>& expected_gaps,
                const std::vector<Look>& looks)
{
    Gaps found = find_gaps(heard);
    size_t other = 0;
    double longest_pause = 0;
    for (size_t i = 0; i < looks.size(); ++i) {
        if (!looks[i].white && !looks[i].black)
            ++other;
        if (i > 0)
            longest_pause = std::max(longest_pause, looks[i].wall - looks[i - 1].wall);
    }
    std::printf("%zu looks, longest pause %.3f s\n", looks.size(), longest_pause);
    EXPECT_EQ(0u, other) << "the window shows neither black nor white";
    std::vector<Flash> seen = flashes(looks);
    ASSERT_EQ(expected_gaps.size() + 1, seen.size()) << "white flashes seen";
    for (size_t i = 0; i < expected_gaps.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "gap at " << expected_gaps[i].from);
        const Span& gap = found.gaps[i];
        auto tolerance = [&](double frame) {
            return (frame - heard.onset) / rate < settling_seconds ? settling_tolerance : sync_tolerance;
        };
        expect_edge("white on", recorder.wall_of(size_t(gap.from)), seen[i].before_on, seen[i].on,
                    tolerance(gap.from));
        expect_edge("white off", recorder.wall_of(size_t(gap.to)), seen[i].off, seen[i].after_off,
                    tolerance(gap.to));
    }
    // After the music the clock runs on from the end of the sound.
    const Flash& last = seen.back();
    double ended = recorder.wall_of(heard.end + 1);
    expect_edge("after the end, white on", ended + after_end.from - tone_seconds, last.before_on, last.on,
                sync_tolerance);
    expect_edge("after the end, white off", ended + after_end.to - tone_seconds, last.off, last.after_off,
                sync_tolerance);
}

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
    std::vector<short> samples = tone_samples(tone_seconds, tone_hz);
    for (const Span& gap : gaps)
        silence(samples, gap.from, gap.to);
    const std::string tone = encode_ogg_vorbis(samples);
    // With a jump the show starts late in its own time too: a wall clock
    // would flash a second early.
    for (double jump : { 0.0, 1.0 }) {
        SCOPED_TRACE(testing::Message() << "jump " << jump);
        std::printf("jump %.1f\n", jump);
        TempDir dir;
        write_pack("demo.dat", { { "demo.xml", show_script(jump) }, { "tone.ogg", tone } });
        Watch x;
        ASSERT_NE(nullptr, x.display);
        Recorder recorder(sink);
        ASSERT_TRUE(recorder.started()) << "parec did not start";
        // Recording before the music starts, and its timing known.
        recorder.read_for(0.3);
        ASSERT_FALSE(recorder.bytes.empty()) << "parec records nothing";

        // The sanitizer build's runs add their own preload to this one.
        ProgramRun run({ "-windowed", "-320x240" }, { "LD_PRELOAD=" + std::string(library) });
        XWindowAttributes attributes;
        Window window = wait_for_window(x.display, run, recorder, attributes);
        ASSERT_NE(0u, window) << run.error_output();
        std::vector<Look> looks = watch(x.display, window, attributes, run, recorder);
        ASSERT_EQ(0, run.wait(5)) << run.error_output();
        recorder.read_for(0.5);

        std::vector<short> heard_samples = recorder.left();
        Heard heard = listen(heard_samples, loud);
        std::vector<Span> expected_gaps;
        check_sound(jump, heard_samples, heard, expected_gaps);
        if (HasFatalFailure())
            return;
        check_sync(recorder, heard, expected_gaps, looks);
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
