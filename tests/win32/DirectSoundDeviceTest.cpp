// The DirectSound driver on the system's own DirectSound: under Wine that
// needs a sound server, which tests/env/with-servers.sh starts.

#include "AudioProvider.h"
#include "DirectSoundAudioDriver.h"
#include "Exception.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

const int ring = 176400;

double counter_seconds()
{
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return double(now.QuadPart) / double(frequency.QuadPart);
}

// length bytes of a quiet pattern, at most 4096 a read, as the decoder
// gives them.
class CountingProvider : public AudioProvider {
public:
    explicit CountingProvider(long long length) : length(length), position(0) {}
    int read(char* buffer, int asked) override
    {
        long long bytes = std::min<long long>({ asked, 4096, length - position });
        for (long long i = 0; i < bytes; ++i)
            buffer[i] = static_cast<char>((position + i) % 4 == 0 ? (position + i) / 4 % 64 : 0);
        position += bytes;
        return static_cast<int>(bytes);
    }

    long long length;
    long long position;
};

struct Tick {
    double wall, time;
};

// Least-squares slope of clock time over wall time from the given wall time on.
double slope(const std::vector<Tick>& ticks, double from)
{
    double n = 0, sw = 0, st = 0, sww = 0, swt = 0;
    for (const Tick& tick : ticks) {
        if (tick.wall < from)
            continue;
        n += 1;
        sw += tick.wall;
        st += tick.time;
        sww += tick.wall * tick.wall;
        swt += tick.wall * tick.time;
    }
    return (n * swt - sw * st) / (n * sww - sw * sw);
}

bool have_sound_server()
{
    const char* server = std::getenv("PULSE_SERVER");
    return server && *server;
}

} // namespace

// One update per 10 ms frame: the clock runs at one second per second,
// before and after the end of the music, and about one second stays queued.
TEST(DirectSoundDevice, TheClockFollowsTheDeviceAndASecondStaysQueued)
{
    if (!have_sound_server())
        GTEST_SKIP() << "PULSE_SERVER is not set: real sound needs the PulseAudio server "
                        "that tests/env/with-servers.sh starts";
    // 1.5 s of music from 0.5 s on.
    CountingProvider music(3 * ring / 2);
    std::unique_ptr<DirectSoundAudioDriver> driver;
    try {
        driver.reset(new DirectSoundAudioDriver(&music, 0.5f, nullptr));
    } catch (Exception* e) {
        FAIL() << e->get_message();
    }
    EXPECT_FLOAT_EQ(0.5f, driver->time());
    double start = counter_seconds();
    std::vector<Tick> ticks;
    long long least_queued = ring;
    long long most_queued = 0;
    while (counter_seconds() - start < 3.0) {
        driver->update();
        double now = counter_seconds() - start;
        ticks.push_back({ now, driver->time() });
        if (music.position < music.length) {
            // Music read but not yet played.
            long long queued = music.position - (driver->played - 88200);
            least_queued = std::min(least_queued, queued);
            most_queued = std::max(most_queued, queued);
        }
        Sleep(10);
    }
    for (size_t i = 1; i < ticks.size(); ++i)
        ASSERT_GE(ticks[i].time, ticks[i - 1].time) << "at " << ticks[i].wall << " s";
    // The music ends 1.5 s in; the clock runs on with the silence. The
    // device's cursor ran 30 to 50 ms ahead of the wall clock here, but a
    // busy machine can hold Wine's mixer back for a fifth of a second:
    // whether the picture follows what is heard is the show sound test's
    // matter, this one catches a clock at a wrong rate or one that stops.
    EXPECT_NEAR(1.0, slope(ticks, 0.3), 0.1);
    EXPECT_GT(ticks.back().time, 3.2f);
    EXPECT_LT(ticks.back().time, 3.6f);
    EXPECT_GE(least_queued, ring - 4096);
    EXPECT_LE(most_queued, ring);
}
