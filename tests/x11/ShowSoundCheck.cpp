#include "ShowSoundCheck.h"

#include "MusicEncoder.h"
#include "PackWriter.h"
#include "WindowLookup.h"

#include <X11/Xutil.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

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
// The device settles within this much of the music's start.
const double settling_seconds = 1.0;
// How far the sound's and its gaps' lengths and places may be off.
const double length_tolerance = 0.03;
// Quiet stretches inside the tone shorter than this are not dropouts.
const double longest_blip = 0.002;
// A show whose sound stack reported an underflow is played at most this
// often.
const int most_attempts = 3;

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
        run.error_output();
    }
    return 0;
}

// Looks at the window's centre until the player exits, recording all the
// while and collecting the player's standard error as it comes, so that
// its reports are timed; each look is timed at the middle of its round
// trip.
std::vector<Look> watch(Display* display, Window window, const XWindowAttributes& attributes, ProgramRun& run,
                        Recorder& recorder)
{
    std::vector<Look> looks;
    double deadline = monotonic_seconds() + 30 + show_end;
    while (run.running() && monotonic_seconds() < deadline) {
        recorder.read_for(0.002);
        run.error_output();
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

// The tone's gaps that the music from the jump still has.
std::vector<Span> expected_gaps(double jump)
{
    std::vector<Span> expected;
    for (const Span& gap : gaps) {
        if (gap.from >= jump)
            expected.push_back(gap);
    }
    return expected;
}

void check_sound(double jump, const std::vector<short>& samples, const Heard& heard,
                 const std::vector<Span>& expected)
{
    Gaps found = find_gaps(heard);
    ASSERT_TRUE(heard.any) << "nothing was heard";
    // Whole: as long as the music from the jump, silent where it is.
    EXPECT_NEAR(tone_seconds - jump, (heard.end + 1 - heard.onset) / rate, length_tolerance);
    ASSERT_EQ(expected.size(), found.gaps.size());
    for (size_t i = 0; i < found.gaps.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "gap at " << expected[i].from);
        EXPECT_NEAR(expected[i].from - jump, (found.gaps[i].from - heard.onset) / rate, length_tolerance);
        EXPECT_NEAR(expected[i].to - expected[i].from, (found.gaps[i].to - found.gaps[i].from) / rate,
                    length_tolerance);
    }
    // No dropouts elsewhere.
    EXPECT_LT(found.longest_other_quiet / rate, longest_blip);
    size_t from = heard.onset + size_t(0.05 * rate);
    size_t to = found.gaps.empty() ? heard.end : size_t(found.gaps[0].from);
    to -= size_t(0.05 * rate);
    EXPECT_NEAR(tone_hz, frequency(samples, from, to), tone_hz * 0.01);
    EXPECT_NEAR(tone_rms, rms(samples, from, to), tone_rms * 0.15);
}

// Silence that the recording has and the music has not, beyond what
// check_sound allows: a quiet stretch inside the tone, a gap too many or
// too long, or sound lasting longer than the music. Says what it found;
// empty when there is none.
std::string find_dropout(double jump, const Heard& heard, const std::vector<Span>& expected)
{
    if (!heard.any)
        return "";
    char text[160];
    Gaps found = find_gaps(heard);
    for (const Quiet& quiet : heard.quiet) {
        double length = quiet.length / rate;
        if (length < longest_blip || quiet.length >= shortest_gap * rate)
            continue;
        std::snprintf(text, sizeof text, "%.0f ms of silence %.3f s into the sound", length * 1000,
                      (quiet.start - heard.onset) / rate);
        return text;
    }
    if (found.gaps.size() > expected.size()) {
        std::snprintf(text, sizeof text, "%zu gaps where the music has %zu", found.gaps.size(), expected.size());
        return text;
    }
    for (size_t i = 0; i < found.gaps.size(); ++i) {
        double length = (found.gaps[i].to - found.gaps[i].from) / rate;
        double wanted = expected[i].to - expected[i].from;
        if (length < wanted + length_tolerance)
            continue;
        std::snprintf(text, sizeof text, "a gap of %.3f s where the music has %.3f s", length, wanted);
        return text;
    }
    double length = (heard.end + 1 - heard.onset) / rate;
    if (length < tone_seconds - jump + length_tolerance)
        return "";
    std::snprintf(text, sizeof text, "%.3f s heard for %.3f s of music", length, tone_seconds - jump);
    return text;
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
                const std::vector<Look>& looks, const SyncTolerance& tolerances)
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
            return (frame - heard.onset) / rate < settling_seconds ? tolerances.settling : tolerances.playing;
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
                tolerances.playing);
    expect_edge("after the end, white off", ended + after_end.to - tone_seconds, last.off, last.after_off,
                tolerances.playing);
}


// The tone with its gaps, encoded once.
const std::string& gapped_tone()
{
    static const std::string tone = [] {
        std::vector<short> samples = tone_samples(tone_seconds, tone_hz);
        for (const Span& gap : gaps)
            silence(samples, gap.from, gap.to);
        return encode_ogg_vorbis(samples);
    }();
    return tone;
}

// One play of the show: what was heard and seen, and when the sound stack
// reported running dry.
struct Take {
    std::unique_ptr<Recorder> recorder;
    std::vector<short> samples;
    Heard heard;
    std::vector<Look> looks;
    double started = 0;
    std::vector<double> underflows;
};

void play(const std::string& sink, const StartPlayer& start, const std::vector<std::string>& env,
          const UnderflowReports& underflows, Take& take)
{
    Watch x;
    ASSERT_NE(nullptr, x.display);
    take.recorder = std::make_unique<Recorder>(sink);
    Recorder& recorder = *take.recorder;
    ASSERT_TRUE(recorder.started()) << "parec did not start";
    // Recording before the music starts, and its timing known.
    recorder.read_for(0.3);
    ASSERT_FALSE(recorder.bytes.empty()) << "parec records nothing";

    take.started = monotonic_seconds();
    std::unique_ptr<ProgramRun> run = start(env);
    XWindowAttributes attributes;
    Window window = wait_for_window(x.display, *run, recorder, attributes);
    ASSERT_NE(0u, window) << run->error_output();
    take.looks = watch(x.display, window, attributes, *run, recorder);
    ASSERT_EQ(0, run->wait(5)) << run->error_output();
    recorder.read_for(0.5);

    take.samples = recorder.left();
    take.heard = listen(take.samples, loud);
    if (underflows)
        take.underflows = underflows(*run);
}

// The underflows reported from the player's start until shortly after the
// last sound was heard: the ring's release at the show's end, later, can
// report one too, and that one is harmless.
std::vector<double> underflows_during_sound(const Take& take)
{
    std::vector<double> during;
    double sound_end = take.recorder->wall_of(take.heard.end + 1) + 0.2;
    for (double when : take.underflows) {
        if (when >= take.started && when <= sound_end)
            during.push_back(when);
    }
    return during;
}

} // namespace

void play_and_check_show_sound(double jump, const std::string& sink, const StartPlayer& start,
                               const std::vector<std::string>& env, const SyncTolerance& tolerance,
                               const UnderflowReports& underflows)
{
    std::printf("jump %.1f\n", jump);
    write_pack("demo.dat", { { "demo.xml", show_script(jump) }, { "tone.ogg", gapped_tone() } });
    std::vector<Span> expected = expected_gaps(jump);
    for (int attempt = 1;; ++attempt) {
        Take take;
        play(sink, start, env, underflows, take);
        if (testing::Test::HasFatalFailure())
            return;
        std::string dropout = find_dropout(jump, take.heard, expected);
        std::vector<double> during = dropout.empty() ? std::vector<double>() : underflows_during_sound(take);
        if (!during.empty() && attempt < most_attempts) {
            std::printf("playing the show again (attempt %d of %d): %s, and the sound stack reported %zu "
                        "underflow(s) during it, the first %.3f s after the player started\n",
                        attempt + 1, most_attempts, dropout.c_str(), during.size(), during[0] - take.started);
            continue;
        }
        if (!during.empty())
            ADD_FAILURE() << "every one of " << most_attempts << " attempts had a dropout with an underflow: "
                          << dropout;
        check_sound(jump, take.samples, take.heard, expected);
        if (testing::Test::HasFatalFailure())
            return;
        check_sync(*take.recorder, take.heard, expected, take.looks, tolerance);
        return;
    }
}
