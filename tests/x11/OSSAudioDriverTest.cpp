/*
 * Tests the OSS audio driver against scripted open, ioctl, write, close and clock calls, which are
 * passed in as an OSSSystemCalls table. Each scripted call reads and updates the Script that the
 * global script pointer names. SetUp points it at the fixture's device and TearDown clears it;
 * tests that need a fresh device swap in a local Script before making a driver. Music comes from
 * PatternProvider, whose bytes follow a position-based pattern, so a test can check the written
 * stream for gaps, repeats or reordering. The last test drives the driver through MusicHandler,
 * with the static call table redirected by ScriptedDriverCalls.
 */
#include "AudioProvider.h"
#include "Exception.h"
#include "MusicEncoder.h"
#include "MusicHandler.h"
#include "OSSAudioDriver.h"
#include "PackWriter.h"
#include "ParamMap.h"
#include "TempDir.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/soundcard.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Descriptor every successful scripted open returns; ioctl and write expect it back, and close
// records it.
const int device_fd = 37;
// Fragment size the tests assume in free-space answers; free_bytes splits its bytes into fragments
// of this size.
const int fragment = 4096;

// The device and clock the driver sees: scripted answers, and a record of
// what the driver did.
struct Script {
    // open: errno per path; paths not listed open.
    std::map<std::string, int> open_errors;
    // Every path tried, in order, including the ones that failed.
    std::vector<std::string> opened;
    std::vector<int> open_flags;

    // ioctl: the value each setting settles on; a request listed in
    // ioctl_errors fails with that errno.
    int format = AFMT_S16_LE;
    int channels = 2;
    int rate = 44100;
    std::map<unsigned long, int> ioctl_errors;
    std::vector<unsigned long> requests;
    // Raw argument of the last SETFRAGMENT call, as the driver encoded it.
    int fragment_request = 0;
    // Free-space answers in turn; the last one repeats.
    std::deque<audio_buf_info> space;

    // write: bytes each call takes in turn (-1: EAGAIN, -2: EIO); all once
    // the list is empty.
    std::deque<long> takes;
    std::string written;
    std::vector<size_t> write_sizes;
    // Room before each write: the last GETOSPACE bytes minus what earlier writes took, so a test
    // can check that no write exceeded the free space.
    std::vector<int> room_at_write;
    int room = 0;

    std::vector<int> closed;
    // Monotonic time handed out by the clock call; tests advance it by hand.
    long long clock_seconds = 1000;
    long nanoseconds = 0;
};

// Set by SetUp and by tests that need a fresh device; the scripted calls dereference it, so it
// must be non-null while a driver is made or used.
Script* script = nullptr;

// Records every attempt, then fails with the listed errno or returns device_fd; for example,
// SetUp's ENOENT on /dev/sound/dsp makes the driver go on to /dev/dsp.
int scripted_open(const char* path, int flags)
{
    script->opened.push_back(path);
    script->open_flags.push_back(flags);
    auto error = script->open_errors.find(path);
    if (error != script->open_errors.end()) {
        errno = error->second;
        return -1;
    }
    return device_fd;
}

// Overwrites the requested value with what the scripted device accepts, so the driver sees the
// value the device settled on; the call itself still succeeds.
int settle(int* value, int answer)
{
    *value = answer;
    return 0;
}

int scripted_ioctl(int fd, unsigned long request, void* argument)
{
    EXPECT_EQ(device_fd, fd);
    script->requests.push_back(request);
    // A listed request fails before its argument is read or written.
    auto error = script->ioctl_errors.find(request);
    if (error != script->ioctl_errors.end()) {
        errno = error->second;
        return -1;
    }
    int* value = static_cast<int*>(argument);
    switch (request) {
    case SNDCTL_DSP_SETFRAGMENT:
        script->fragment_request = *value;
        return 0;
    case SNDCTL_DSP_SETFMT:
        return settle(value, script->format);
    case SNDCTL_DSP_CHANNELS:
        return settle(value, script->channels);
    case SNDCTL_DSP_SPEED:
        return settle(value, script->rate);
    case SNDCTL_DSP_GETOSPACE: {
        // Answers come from the front and the last one stays, so one answer serves every later
        // query; room restarts at the answer's bytes for write to record.
        audio_buf_info answer = script->space.front();
        if (script->space.size() > 1)
            script->space.pop_front();
        *static_cast<audio_buf_info*>(argument) = answer;
        script->room = answer.bytes;
        return 0;
    }
    default:
        return 0;
    }
}

// Takes the smaller of size and the next scripted take, and a negative take always wins the min,
// so -1 and -2 become errors. For example, size 8192 with takes {1000} stores 1000 bytes and
// returns 1000; once the list is empty, later calls take everything.
ssize_t scripted_write(int fd, const void* data, size_t size)
{
    EXPECT_EQ(device_fd, fd);
    script->write_sizes.push_back(size);
    // Recorded before room shrinks, so it is the room this write saw.
    script->room_at_write.push_back(script->room);
    long take = static_cast<long>(size);
    if (!script->takes.empty()) {
        take = std::min(take, script->takes.front());
        script->takes.pop_front();
    }
    if (take == -1) {
        errno = EAGAIN;
        return -1;
    }
    if (take == -2) {
        errno = EIO;
        return -1;
    }
    script->written.append(static_cast<const char*>(data), static_cast<size_t>(take));
    script->room -= static_cast<int>(take);
    return take;
}

int scripted_close(int fd)
{
    script->closed.push_back(fd);
    return 0;
}

// Reports clock_seconds and nanoseconds unchanged until a test moves them.
int scripted_clock(struct timespec* now)
{
    now->tv_sec = static_cast<time_t>(script->clock_seconds);
    now->tv_nsec = script->nanoseconds;
    return 0;
}

// Positional initialisation: the order must match the fields of OSSSystemCalls.
const OSSSystemCalls scripted_calls = {
    scripted_open, scripted_ioctl, scripted_write, scripted_close, scripted_clock
};

// fragstotal is fixed at 16; fragments and bytes are set separately, so tests can give answers
// with a partial fragment, such as space(1, fragment, 8191).
audio_buf_info space(int fragments, int size, int bytes)
{
    audio_buf_info info;
    info.fragments = fragments;
    info.fragstotal = 16;
    info.fragsize = size;
    info.bytes = bytes;
    return info;
}

// Free space of bytes in 4096-byte fragments.
audio_buf_info free_bytes(int bytes)
{
    // For example, 21736 bytes give 5 whole fragments; the remainder counts in bytes but not in
    // fragments.
    return space(bytes / fragment, fragment, bytes);
}

// The byte at position i of the music.
char music_byte(size_t i)
{
    // i*7 alone repeats every 256 bytes; adding i/251 shifts the pattern so that stretches 256
    // bytes apart differ, and a misplaced chunk shows up in a comparison.
    return static_cast<char>((i * 7 + i / 251) & 0xff);
}

std::string music_bytes(size_t from, size_t count)
{
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; ++i)
        bytes[i] = music_byte(from + i);
    return bytes;
}

// A provider of length bytes of a known pattern, at most piece bytes a read.
class PatternProvider : public AudioProvider {
public:
    PatternProvider(size_t length, int piece) : length(length), piece(piece), position(0) {}
    int read(char* buffer, int asked) override
    {
        asks.push_back(asked);
        // Gives the least of what was asked, piece and what remains. Past the end it returns 0,
        // and so does a request for 0 bytes, which makes the two look alike. For example, length
        // 10000 and piece 3000 give 3000, 3000, 3000, 1000, then 0.
        int bytes = static_cast<int>(std::min<size_t>({ size_t(asked), size_t(piece), length - position }));
        for (int i = 0; i < bytes; ++i)
            buffer[i] = music_byte(position + i);
        position += bytes;
        return bytes;
    }

    size_t length;
    int piece;
    size_t position;
    // Every size the driver asked for, in order; tests check that none was 0.
    std::vector<int> asks;
};

class OSSAudioDriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The scripted calls act on the fixture's Script unless a test swaps in its own.
        script = &device;
        // So by default the driver opens /dev/dsp, the path the expected messages name.
        device.open_errors["/dev/sound/dsp"] = ENOENT;
        device.space = { free_bytes(65536) };
    }
    void TearDown() override { script = nullptr; }

    OSSAudioDriver* make(float start_seconds = 0)
    {
        // The caller owns the returned driver.
        return new OSSAudioDriver(&provider, start_seconds, nullptr, &scripted_calls);
    }

    // The message of what making the driver threw.
    std::string failure(float start_seconds = 0)
    {
        try {
            // If the constructor throws there is nothing to delete; if it succeeds, deleting the
            // driver runs the close that tests count.
            delete make(start_seconds);
        } catch (FatalException* e) {
            return e->get_message();
        }
        return "no failure";
    }

    Script device;
    // Ten seconds of music at 176400 bytes a second, the rate these tests use for 44100 Hz, 2
    // channels and 16-bit samples.
    PatternProvider provider { 10 * 176400, 3000 };
};

} // namespace

TEST_F(OSSAudioDriverTest, OpensWriteOnlyNonBlockingAndSetsTheFragmentSizeFirst)
{
    std::unique_ptr<OSSAudioDriver> driver(make());
    EXPECT_EQ((std::vector<std::string> { "/dev/sound/dsp", "/dev/dsp" }), device.opened);
    for (int flags : device.open_flags) {
        EXPECT_EQ(O_WRONLY, flags & O_ACCMODE);
        EXPECT_TRUE(flags & O_NONBLOCK);
    }
    // Five requests: SETFRAGMENT must come first and GETOSPACE last; the three in between are not
    // checked here.
    ASSERT_EQ(5u, device.requests.size());
    EXPECT_EQ(SNDCTL_DSP_SETFRAGMENT, device.requests[0]);
    // Under OSS's SETFRAGMENT encoding, the low 16 bits, 0x000c, ask for 2^12 = 4096-byte
    // fragments, and the high 16 bits, 0x7fff, ask for as many fragments as the device allows.
    EXPECT_EQ(0x7fff000c, device.fragment_request);
    EXPECT_EQ(SNDCTL_DSP_GETOSPACE, device.requests[4]);
    // Nothing is written before the first update.
    EXPECT_TRUE(device.write_sizes.empty());
    EXPECT_TRUE(device.closed.empty());
    driver.reset();
    EXPECT_EQ(std::vector<int> { device_fd }, device.closed);

    // The first path is taken when it opens.
    Script other;
    other.space = { free_bytes(65536) };
    script = &other;
    delete make();
    EXPECT_EQ(std::vector<std::string> { "/dev/sound/dsp" }, other.opened);
    EXPECT_EQ(std::vector<int> { device_fd }, other.closed);
}

TEST_F(OSSAudioDriverTest, NoDevice)
{
    // Only the last path's errno reaches the message; the EACCES on the first path is not
    // reported.
    device.open_errors["/dev/sound/dsp"] = EACCES;
    device.open_errors["/dev/dsp"] = ENOENT;
    EXPECT_EQ("/dev/dsp: No such file or directory", failure());
    device.open_errors["/dev/dsp"] = EBUSY;
    EXPECT_EQ("/dev/dsp: Device or resource busy", failure());
    // No open succeeded, so there is nothing to close.
    EXPECT_TRUE(device.closed.empty());
}

TEST_F(OSSAudioDriverTest, EveryFailedSetupClosesTheDevice)
{
    struct Case {
        const char* what;
        void (*change)(Script&);
        const char* message;  // empty: accepted
    };
    // 43659 and 44541 Hz are 44100 Hz minus and plus 1%; 43658 lies just below that band and is
    // refused.
    const Case cases[] = {
        { "format refused", [](Script& s) { s.ioctl_errors[SNDCTL_DSP_SETFMT] = EINVAL; },
          "/dev/dsp: The sound device refuses 16-bit signed little-endian samples (Invalid argument)!" },
        { "other format", [](Script& s) { s.format = AFMT_U8; },
          "/dev/dsp: The sound device refuses 16-bit signed little-endian samples (it settled on 8)!" },
        { "channels refused", [](Script& s) { s.ioctl_errors[SNDCTL_DSP_CHANNELS] = EINVAL; },
          "/dev/dsp: The sound device refuses 2 channels (Invalid argument)!" },
        { "mono", [](Script& s) { s.channels = 1; },
          "/dev/dsp: The sound device refuses 2 channels (it settled on 1)!" },
        { "rate refused", [](Script& s) { s.ioctl_errors[SNDCTL_DSP_SPEED] = EIO; },
          "/dev/dsp: The sound device refuses 44100 Hz (Input/output error)!" },
        { "48000 Hz", [](Script& s) { s.rate = 48000; },
          "/dev/dsp: The sound device refuses 44100 Hz (it settled on 48000)!" },
        { "43658 Hz", [](Script& s) { s.rate = 43658; },
          "/dev/dsp: The sound device refuses 44100 Hz (it settled on 43658)!" },
        { "free space unknown", [](Script& s) { s.ioctl_errors[SNDCTL_DSP_GETOSPACE] = EINVAL; },
          "Couldn't call SNDCTL_DSP_GETOSPACE!" },
        // Near rates and a device that keeps its own fragment size are fine.
        { "43659 Hz", [](Script& s) { s.rate = 43659; }, "" },
        { "44541 Hz", [](Script& s) { s.rate = 44541; }, "" },
        { "fragment size refused", [](Script& s) { s.ioctl_errors[SNDCTL_DSP_SETFRAGMENT] = EINVAL; }, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh Script for each case keeps requests and closes from piling up across cases.
        Script attempt;
        attempt.open_errors["/dev/sound/dsp"] = ENOENT;
        attempt.space = { free_bytes(65536) };
        c.change(attempt);
        script = &attempt;
        if (*c.message) {
            EXPECT_EQ(c.message, failure());
        } else {
            EXPECT_EQ("no failure", failure());
        }
        // Whether refused or accepted, each case closes the device exactly once; accepted cases
        // close it through the delete in failure().
        EXPECT_EQ(std::vector<int> { device_fd }, attempt.closed);
    }
}

TEST_F(OSSAudioDriverTest, TheClockStartsAtTheStartOffset)
{
    struct Case {
        float start_seconds;
        long long played;
    };
    // played is start_seconds times 176400 bytes: 2.5 s gives 441000, while 0.00001 s is 1.764
    // bytes and counts as none, and negative offsets count as zero. 30000 s is 5292000000 bytes,
    // more than 2^32 = 4294967296, so played must be wider than 32 bits.
    const Case cases[] = {
        { 0, 0 }, { 2.5f, 441000 }, { 0.00001f, 0 }, { -3, 0 }, { 1, 176400 },
        // Beyond 32 bits of bytes.
        { 30000, 5292000000LL },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start_seconds);
        std::unique_ptr<OSSAudioDriver> driver(make(c.start_seconds));
        EXPECT_EQ(c.played, driver->played);
        EXPECT_FLOAT_EQ(static_cast<float>(c.played / 176400.0), driver->time());
    }
    // The oversized offset must be refused before any device is opened.
    device.opened.clear();
    EXPECT_EQ("The music's start offset is too large to count!", failure(1e20f));
    EXPECT_TRUE(device.opened.empty());
}

TEST_F(OSSAudioDriverTest, FillsTheDeviceAndCountsWhatItConsumes)
{
    std::unique_ptr<OSSAudioDriver> driver(make(2.5f));
    // The first update counts nothing and fills the device until fewer
    // than two fragments are free.
    EXPECT_FALSE(driver->update());
    EXPECT_FLOAT_EQ(2.5f, driver->time());
    // 65536 free bytes are 16 fragments; filling stops at one free fragment, so 15 fragments,
    // 61440 bytes, are written.
    EXPECT_EQ(65536 - fragment, int(device.written.size()));
    EXPECT_EQ(music_bytes(0, device.written.size()), device.written);
    for (size_t i = 0; i < device.write_sizes.size(); ++i) {
        EXPECT_EQ(0u, device.write_sizes[i] % fragment);
        EXPECT_LE(int(device.write_sizes[i]), device.room_at_write[i]);
    }
    for (int asked : provider.asks)
        EXPECT_GT(asked, 0);

    // The device played 17640 bytes (0.1 s): they are counted, and refilled.
    device.space = { free_bytes(fragment + 17640) };
    EXPECT_FALSE(driver->update());
    // Free space was 4096 after the first fill and is 21736 now, so 17640 bytes were played. 21736
    // is 5 fragments: writing 4 (16384 bytes) leaves 5352, under two fragments, while writing 3
    // would leave 9448.
    EXPECT_EQ(441000 + 17640, driver->played);
    EXPECT_FLOAT_EQ(2.6f, driver->time());
    EXPECT_EQ(music_bytes(0, device.written.size()), device.written);
    EXPECT_EQ(65536 - fragment + 16384, int(device.written.size()));

    // Less than two free fragments: consumption counted, nothing written.
    size_t before = device.written.size();
    device.space = { space(1, fragment, 8000) };
    driver->update();
    EXPECT_EQ(before, device.written.size());
    // The previous update left 4096 + 17640 - 16384 = 5352 free, so 8000 free now means 2648 more
    // bytes were played.
    EXPECT_EQ(441000 + 17640 + (8000 - (fragment + 17640 - 16384)), driver->played);
}

TEST_F(OSSAudioDriverTest, NeverCountsOrLosesBytesTheDeviceDidNotTake)
{
    std::unique_ptr<OSSAudioDriver> driver(make());
    // A short write.
    device.takes = { 1000 };
    // Only 1000 bytes of the first write are taken, and nothing more is written in this update.
    driver->update();
    EXPECT_EQ(1000u, device.written.size());
    // Nothing consumed: the free space is what the short write left. The
    // device is full (EAGAIN).
    device.space = { free_bytes(65536 - 1000) };
    device.takes = { -1 };
    driver->update();
    EXPECT_EQ(0, driver->played);
    EXPECT_EQ(1000u, device.written.size());
    // The device played 10000 bytes; the bytes it did not take come first.
    device.space = { free_bytes(65536 - 1000 + 10000) };
    device.takes = { 3 };
    driver->update();
    // 74536 free against the 64536 left means 10000 bytes played; the 3-byte take continues from
    // byte 1000, the first byte not yet taken.
    EXPECT_EQ(10000, driver->played);
    EXPECT_EQ(1003u, device.written.size());
    driver->update();
    // The pattern check over everything written shows the untaken bytes were sent once, in order,
    // with nothing skipped.
    EXPECT_EQ(music_bytes(0, device.written.size()), device.written);
    EXPECT_GT(device.written.size(), 1003u + 4096);
    for (size_t i = 0; i < device.write_sizes.size(); ++i)
        EXPECT_LE(int(device.write_sizes[i]), device.room_at_write[i]);
}

TEST_F(OSSAudioDriverTest, AWriteErrorEndsTheShow)
{
    std::unique_ptr<OSSAudioDriver> driver(make());
    device.takes = { -2 };
    try {
        driver->update();
        ADD_FAILURE() << "no exception";
    } catch (FatalException* e) {
        // The message names the device path and the write's errno text.
        EXPECT_STREQ("Couldn't write to /dev/dsp: Input/output error", e->get_message());
    }
}

TEST_F(OSSAudioDriverTest, NeverWritesMoreThanTheRoom)
{
    struct Case {
        audio_buf_info space;
        int most;  // bytes written at most
    };
    // most is an upper bound. 8191 bytes is one fragment, below two, so nothing is written and the
    // provider is never read; zero and negative bytes behave the same way.
    const Case cases[] = {
        { space(2, fragment, 9000), 8192 },
        { space(3, fragment, 12288), 8192 },
        { space(1, fragment, 8191), 0 },
        { space(0, fragment, 0), 0 },
        { space(0, fragment, -5), 0 },
        { space(8, 1024, 9000), 8192 },
        { space(8, 2048, 17000), 12288 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.space.bytes);
        // No open errors: each case opens /dev/sound/dsp on its own Script and provider.
        Script attempt;
        attempt.space = { c.space };
        script = &attempt;
        PatternProvider music(176400, 3000);
        OSSAudioDriver driver(&music, 0, nullptr, &scripted_calls);
        driver.update();
        EXPECT_GE(c.most, int(attempt.written.size()));
        if (c.most == 0) {
            EXPECT_TRUE(music.asks.empty());
        }
        for (size_t i = 0; i < attempt.write_sizes.size(); ++i)
            EXPECT_LE(int(attempt.write_sizes[i]), attempt.room_at_write[i]);
    }
}

TEST_F(OSSAudioDriverTest, AFragmentLargerThanTheBufferDoesNotEndTheMusic)
{
    device.space = { space(4, 131072, 4 * 131072) };
    std::unique_ptr<OSSAudioDriver> driver(make());
    EXPECT_FALSE(driver->update());
    EXPECT_FALSE(driver->finished);
    // An ask for 0 bytes would get 0 from PatternProvider, the same answer as the end of the
    // music.
    for (int asked : provider.asks)
        EXPECT_GT(asked, 0);
    EXPECT_GE(device.written.size(), 65536u);
    EXPECT_EQ(music_bytes(0, device.written.size()), device.written);
    // The second update still finds music left.
    EXPECT_FALSE(driver->update());
    EXPECT_FALSE(driver->finished);
}

TEST_F(OSSAudioDriverTest, AfterTheEndTheClockRunsOnTheMonotonicClock)
{
    // 10000 bytes is less than one update's fill, so the first update reaches the end.
    PatternProvider short_music(10000, 3000);
    // Beyond 32 bits of seconds, so the arithmetic must be 64-bit.
    device.clock_seconds = 5000000000LL;
    device.nanoseconds = 900000000;
    std::unique_ptr<OSSAudioDriver> driver(new OSSAudioDriver(&short_music, 1, nullptr, &scripted_calls));
    // The update that finds the end says so; the music's last partial
    // fragment is played too.
    EXPECT_TRUE(driver->update());
    EXPECT_TRUE(driver->finished);
    EXPECT_EQ(music_bytes(0, 10000), device.written);
    // The first update counts nothing, so played is still the 1 s offset, 176400.
    EXPECT_EQ(176400, driver->played);

    // 1.5 s later, whatever the device reports, the clock moved 1.5 s.
    device.clock_seconds += 2;
    device.nanoseconds = 400000000;
    device.space = { free_bytes(65536) };
    EXPECT_TRUE(driver->update());
    // From 5000000000.9 to 5000000002.4 is 1.5 s, and 1.5 * 176400 = 264600 bytes; the free space
    // is ignored and nothing more is written.
    EXPECT_EQ(176400 + 264600, driver->played);
    EXPECT_FLOAT_EQ(2.5f, driver->time());
    EXPECT_EQ(10000u, device.written.size());

    // Counted from the end, so no rounding piles up over many updates.
    for (int i = 0; i < 1000; ++i) {
        device.nanoseconds += 333;
        driver->update();
    }
    // 1000 steps of 333 ns total 0.000333 s, which is 14.685 frames at 44100 Hz, counted as 14
    // whole 4-byte frames, or 56 bytes. Each step alone is about 0.06 bytes and would add nothing
    // if rounded per update.
    EXPECT_EQ(176400 + 264600 + 14 * 4, driver->played);

    // A clock that steps back does not turn the show back.
    long long played = driver->played;
    device.clock_seconds -= 10;
    driver->update();
    EXPECT_EQ(played, driver->played);
}

namespace {

// Points create_audio_driver at the scripted calls for its lifetime.
class ScriptedDriverCalls {
public:
    // Saves the static table so the destructor can restore it when the test ends.
    ScriptedDriverCalls() : saved(OSSAudioDriver::system_calls) { OSSAudioDriver::system_calls = &scripted_calls; }
    ~ScriptedDriverCalls() { OSSAudioDriver::system_calls = saved; }

private:
    const OSSSystemCalls* saved;
};

} // namespace

TEST_F(OSSAudioDriverTest, MusicPlaysThroughTheDriverWhileItsEventRuns)
{
    TempDir dir;
    std::string ogg = encode_tone(2.0);
    write_pack("demo.dat", { { "tune.ogg", ogg } });
    // Expected device bytes: 65536 bytes of the tone's PCM decoded from 0.5 s, matching the jump
    // attribute.
    std::string expected = decode_pcm(ogg, 0.5f, 65536);
    ASSERT_EQ(size_t(65536), expected.size());
    ScriptedDriverCalls calls;
    ParamMap attributes;
    attributes.set("file", const_cast<char*>("tune.ogg"));
    attributes.set("jump", const_cast<char*>("0.5"));
    MusicHandler music(nullptr, "tune", "music", &attributes);
    // Making the handler opens no device; start does.
    EXPECT_TRUE(device.opened.empty());

    music.start();
    ASSERT_NE(nullptr, music.driver);
    EXPECT_FLOAT_EQ(0.5f, music.time());
    // frame runs an update, with the same fill to one free fragment as a driver made directly.
    music.frame(0);
    EXPECT_EQ(65536u - fragment, device.written.size());
    EXPECT_EQ(expected.substr(0, device.written.size()), device.written);
    device.space = { free_bytes(fragment + 17640) };
    music.frame(0);
    // 17640 bytes played move the time from 0.5 s to 0.6 s.
    EXPECT_FLOAT_EQ(0.6f, music.time());

    music.stop();
    // stop closes the device, drops the driver and resets the time to 0.
    EXPECT_EQ(nullptr, music.driver);
    EXPECT_EQ(std::vector<int> { device_fd }, device.closed);
    EXPECT_EQ(0.0f, music.time());

    // A device that cannot be opened: the error passes, no driver is left.
    device.open_errors["/dev/dsp"] = ENOENT;
    try {
        music.start();
        ADD_FAILURE() << "no exception";
    } catch (FatalException* e) {
        EXPECT_STREQ("/dev/dsp: No such file or directory", e->get_message());
    }
    // A failed start leaves no driver behind and the time at 0.
    EXPECT_EQ(nullptr, music.driver);
    EXPECT_EQ(0.0f, music.time());
}
