// Real sound: a tone played through the OSS driver under PulseAudio's OSS
// emulation, recorded from the null sink's monitor and measured.

#include "SoundRecording.h"
#include "TempDir.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

const double rate = 44100;
const int bytes_per_second = 176400;
const double tone_hz = 440;
// Amplitude 0.5 of full scale: RMS 0.5 / sqrt(2).
const double tone_rms = 0.5 * 32767 / std::sqrt(2.0);
// Samples above this are sound, below it silence.
const int loud = 3000;

std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> result;
    for (std::string& text : texts)
        result.push_back(&text[0]);
    result.push_back(nullptr);
    return result;
}

struct Play {
    double seconds, gap_from, gap_to, jump;
};

// The longest quiet stretch is the gap; the longest of the others must be
// too short to be a dropout.
struct Gap {
    Quiet gap = { 0, 0 };
    size_t longest_other_quiet = 0;
};

Gap find_gap(const Heard& heard)
{
    Gap found;
    for (const Quiet& quiet : heard.quiet) {
        if (quiet.length > found.gap.length) {
            found.longest_other_quiet = std::max(found.longest_other_quiet, found.gap.length);
            found.gap = quiet;
        } else {
            found.longest_other_quiet = std::max(found.longest_other_quiet, quiet.length);
        }
    }
    return found;
}

// The player's log: the driver's clock against the wall.
struct Tick {
    double wall, time;
};

struct Log {
    int room = -1;
    std::vector<Tick> ticks;
    Tick end = { -1, -1 };
};

Log read_log(const std::string& path)
{
    Log log;
    std::ifstream in(path);
    std::string kind;
    while (in >> kind) {
        if (kind == "room") {
            in >> log.room;
            continue;
        }
        long long nanoseconds;
        Tick tick;
        in >> nanoseconds >> tick.time;
        tick.wall = nanoseconds * 1e-9;
        if (kind == "end")
            log.end = tick;
        else
            log.ticks.push_back(tick);
    }
    return log;
}

// The wall time at which the driver's clock first showed time.
double wall_when(const Log& log, double time)
{
    for (const Tick& tick : log.ticks) {
        if (tick.time >= time)
            return tick.wall;
    }
    return 1e300;
}

// Least-squares slope of clock time over wall time, for ticks in a range
// of clock times.
double slope(const Log& log, double from_time, double to_time)
{
    double n = 0, sw = 0, st = 0, sww = 0, swt = 0;
    for (const Tick& tick : log.ticks) {
        if (tick.time < from_time || tick.time > to_time)
            continue;
        n += 1;
        sw += tick.wall;
        st += tick.time;
        sww += tick.wall * tick.wall;
        swt += tick.wall * tick.time;
    }
    return (n * swt - sw * st) / (n * sww - sw * sw);
}

std::string file_text(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the player under the emulation library while the recorder listens;
// returns its exit status, or -1 when it had to be killed.
int run_player(const Play& play, Recorder& recorder, const std::string& library)
{
    std::vector<std::string> env;
    std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0";
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        if (entry.rfind("LD_PRELOAD=", 0) == 0)
            continue;
        if (entry.rfind("ASAN_OPTIONS=", 0) == 0) {
            asan = entry + ":verify_asan_link_order=0";
            continue;
        }
        env.push_back(entry);
    }
    env.push_back("LD_PRELOAD=" + library);
    env.push_back(asan);
    std::vector<std::string> args = { OSS_PLAYER_PATH, "player.log", std::to_string(play.seconds),
                                      std::to_string(play.gap_from), std::to_string(play.gap_to),
                                      std::to_string(play.jump) };
    std::vector<char*> argv = pointers(args);
    std::vector<char*> envp = pointers(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "player.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    int spawned = posix_spawn(&pid, OSS_PLAYER_PATH, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    double deadline = monotonic_seconds() + 30 + play.seconds;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (monotonic_seconds() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        recorder.read_for(0.05);
    }
    recorder.read_for(0.5);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void check_sound(const Play& play, const std::vector<short>& samples, const Heard& heard)
{
    ASSERT_TRUE(heard.any) << "nothing was heard";
    Gap found = find_gap(heard);
    // Whole: as long as the music from the jump, silent where it is.
    EXPECT_NEAR(play.seconds - play.jump, (heard.end + 1 - heard.onset) / rate, 0.03);
    EXPECT_NEAR(play.gap_from - play.jump, (found.gap.start - heard.onset) / rate, 0.03);
    EXPECT_NEAR(play.gap_to - play.gap_from, found.gap.length / rate, 0.03);
    // No dropouts elsewhere: a sine is quiet only near its zero crossings.
    EXPECT_LT(found.longest_other_quiet / rate, 0.002);
    size_t from = heard.onset + size_t(0.05 * rate);
    size_t to = found.gap.start - size_t(0.05 * rate);
    EXPECT_NEAR(tone_hz, frequency(samples, from, to), tone_hz * 0.01);
    EXPECT_NEAR(tone_rms, rms(samples, from, to), tone_rms * 0.15);
}

void check_clock(const Play& play, const Log& log, const Recorder& recorder, const Heard& heard)
{
    ASSERT_GT(log.room, 0);
    ASSERT_FALSE(log.ticks.empty());
    ASSERT_GE(log.end.time, 0) << "the player never saw the end of the music";
    EXPECT_NEAR(play.jump, log.ticks.front().time, 1e-6);
    // One second per second while the music plays, and after its end.
    EXPECT_NEAR(1.0, slope(log, play.jump + 0.2, log.end.time), 0.03);
    EXPECT_NEAR(1.0, slope(log, log.end.time + 0.05, 1e300), 0.03);
    // At the end of the stream the device still holds at most its buffer.
    EXPECT_LE(log.end.time, play.seconds + 0.01);
    EXPECT_GE(log.end.time, play.seconds - double(log.room) / bytes_per_second - 0.05);
    // The clock shows a place in the music when the device plays it.
    const double places[] = { play.jump + 0.25, play.gap_from, play.gap_to, log.end.time - 0.05 };
    for (double place : places) {
        SCOPED_TRACE(place);
        double heard_at = recorder.wall_of(heard.onset + size_t((place - play.jump) * rate));
        EXPECT_NEAR(heard_at, wall_when(log, place), 0.1);
    }
}

} // namespace

TEST(OSSSound, AToneArrivesWholeAndTheClockFollowsIt)
{
    const char* library = std::getenv("DEMO_TEST_PULSEDSP");
    const char* sink = std::getenv("DEMO_TEST_PULSE_SINK");
    if (!library || !*library || !sink || !*sink)
        GTEST_SKIP() << "DEMO_TEST_PULSEDSP is not set: real sound needs the PulseAudio server "
                        "that tests/env/with-servers.sh starts";
    const Play plays[] = { { 3.0, 1.0, 1.5, 0 }, { 3.0, 2.0, 2.5, 1.0 } };
    for (const Play& play : plays) {
        SCOPED_TRACE(testing::Message() << "jump " << play.jump);
        TempDir dir;
        Recorder recorder(sink);
        ASSERT_TRUE(recorder.started()) << "parec did not start";
        // Recording before the music starts, and its timing known.
        recorder.read_for(0.3);
        ASSERT_FALSE(recorder.bytes.empty()) << "parec records nothing";
        int status = run_player(play, recorder, library);
        ASSERT_EQ(0, status) << file_text("player.err");
        std::vector<short> samples = recorder.left();
        Heard heard = listen(samples, loud);
        check_sound(play, samples, heard);
        check_clock(play, read_log("player.log"), recorder, heard);
    }
}
