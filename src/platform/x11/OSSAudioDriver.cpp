#include "OSSAudioDriver.h"

#include "AudioProvider.h"
#include "Exception.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

#if __has_include(<sys/soundcard.h>)
#include <sys/soundcard.h>
#else
#include <linux/soundcard.h>
#endif

namespace {

int real_open(const char* path, int flags)
{
    return ::open(path, flags);
}

int real_ioctl(int fd, unsigned long request, void* argument)
{
    return ::ioctl(fd, request, argument);
}

ssize_t real_write(int fd, const void* data, size_t size)
{
    return ::write(fd, data, size);
}

int real_close(int fd)
{
    return ::close(fd);
}

int real_monotonic_time(struct timespec* now)
{
    return ::clock_gettime(CLOCK_MONOTONIC, now);
}

const char* const device_paths[] = { "/dev/sound/dsp", "/dev/dsp" };
const long long nanoseconds_per_second = 1000000000;
// Up to 0x7fff fragments of 2^12 = 4096 bytes.
const int fragment_request = 0x7fff0000 | 12;

// Closes a descriptor the constructor opened unless the driver keeps it.
class DescriptorGuard {
public:
    DescriptorGuard(const OSSSystemCalls* calls, int* fd) : calls(calls), fd(fd) {}
    ~DescriptorGuard()
    {
        if (fd && *fd >= 0) {
            calls->close(*fd);
            *fd = -1;
        }
    }
    void keep() { fd = nullptr; }

private:
    const OSSSystemCalls* calls;
    int* fd;
};

} // namespace

const OSSSystemCalls oss_system_calls = {
    real_open, real_ioctl, real_write, real_close, real_monotonic_time
};

const OSSSystemCalls* OSSAudioDriver::system_calls = &oss_system_calls;

AudioDriver* create_audio_driver(AudioProvider* provider, float start_seconds, Demo* demo)
{
    return new OSSAudioDriver(provider, start_seconds, demo);
}

OSSAudioDriver::OSSAudioDriver(AudioProvider* provider, float start_seconds, Demo* demo)
    : OSSAudioDriver(provider, start_seconds, demo, system_calls)
{
}

OSSAudioDriver::OSSAudioDriver(AudioProvider* provider, float start_seconds, Demo*,
                               const OSSSystemCalls* calls)
    : calls(calls), fd(-1), device(nullptr), end_time(-1), played_at_end(0), held(0),
      last_free(0), played(0), finished(false)
{
    this->provider = provider;
    played = start_bytes(start_seconds);
    if (played < 0)
        throw new FatalException("The music's start offset is too large to count!");
    open_device();
    DescriptorGuard guard(calls, &fd);
    configure();
    int fragment = 0;
    last_free = free_space(&fragment);
    guard.keep();
}

OSSAudioDriver::~OSSAudioDriver()
{
    if (fd >= 0)
        calls->close(fd);
    fd = -1;
}

// Write-only, as read-write opens a capture stream too; non-blocking, as a
// blocking open waits for a busy device.
void OSSAudioDriver::open_device()
{
    for (const char* path : device_paths) {
        fd = calls->open(path, O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            device = path;
            return;
        }
    }
    throw new FatalException("/dev/dsp", std::strerror(errno));
}

void OSSAudioDriver::configure()
{
    // The fragment size counts only when set before anything else. A
    // device may keep its own; the free-space query tells which it uses.
    int fragments = fragment_request;
    dsp_ioctl(SNDCTL_DSP_SETFRAGMENT, &fragments);
    set_or_refuse(SNDCTL_DSP_SETFMT, AFMT_S16_LE, 0, "16-bit signed little-endian samples");
    set_or_refuse(SNDCTL_DSP_CHANNELS, 2, 0, "2 channels");
    // Devices may settle on a rate near the one asked for.
    set_or_refuse(SNDCTL_DSP_SPEED, frames_per_second, rate_tolerance, "44100 Hz");
}

void OSSAudioDriver::set_or_refuse(unsigned long request, int wanted, int tolerance, const char* setting)
{
    int value = wanted;
    char text[256];
    if (dsp_ioctl(request, &value) < 0) {
        std::snprintf(text, sizeof text, "The sound device refuses %s (%s)!", setting, std::strerror(errno));
        throw new FatalException(device, text);
    }
    if (std::abs(static_cast<long long>(value) - wanted) > tolerance) {
        std::snprintf(text, sizeof text, "The sound device refuses %s (it settled on %d)!", setting, value);
        throw new FatalException(device, text);
    }
}

int OSSAudioDriver::dsp_ioctl(unsigned long request, int* value)
{
    return calls->ioctl(fd, request, value);
}

// Free bytes in the device's output buffer; *fragment_bytes gets its
// fragment size.
int OSSAudioDriver::free_space(int* fragment_bytes)
{
    audio_buf_info info;
    std::memset(&info, 0, sizeof info);
    if (calls->ioctl(fd, SNDCTL_DSP_GETOSPACE, &info) < 0)
        throw new FatalException("Couldn't call SNDCTL_DSP_GETOSPACE!");
    *fragment_bytes = info.fragsize;
    return info.bytes;
}

bool OSSAudioDriver::update()
{
    int fragment = 0;
    int room = free_space(&fragment);
    if (finished) {
        run_on_after_end();
        return true;
    }
    // Every consumed byte shows once, as growth of the free space since
    // the previous update less what was written since.
    played += static_cast<long long>(room) - last_free;
    last_free = room;
    return feed(room, fragment);
}

// Writes whole fragments while at least two are free, reading the music
// as needed; true once the music has ended.
bool OSSAudioDriver::feed(int room, int fragment)
{
    // A fragment larger than the staging buffer is written in pieces of the
    // buffer's size, so the decoder is never asked to fill no room (its
    // answer 0 would mean the end of the music).
    int unit = fragment > 0 && fragment <= buffer_size ? fragment : buffer_size;
    int threshold = std::max(unit, refill_room);
    while (room >= threshold) {
        if (held < unit) {
            int space = buffer_size - held;
            int bytes = provider->read(buffer + held, space);
            if (bytes <= 0) {
                finish(room);
                return true;
            }
            held += std::min(bytes, space);
            continue;
        }
        int length = std::min(held, room);
        length -= length % unit;
        int taken = write_held(length);
        room -= taken;
        if (taken < length)
            break;
    }
    return false;
}

// Writes the first length held bytes; returns how many the device took,
// keeping the rest at the start of the buffer. A full device (EAGAIN)
// took nothing.
int OSSAudioDriver::write_held(int length)
{
    ssize_t written = calls->write(fd, buffer, static_cast<size_t>(length));
    if (written < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return 0;
        std::string where = std::string("Couldn't write to ") + device;
        throw new FatalException(where.c_str(), std::strerror(errno));
    }
    int taken = static_cast<int>(std::min<ssize_t>(written, length));
    held -= taken;
    std::memmove(buffer, buffer + taken, static_cast<size_t>(held));
    last_free -= taken;
    return taken;
}

// The music has ended: its last partial fragment goes to the device, and
// from now on the clock runs on the monotonic clock.
void OSSAudioDriver::finish(int room)
{
    if (held > 0 && room > 0) {
        write_held(std::min(held, room));
        dsp_ioctl(SNDCTL_DSP_POST, nullptr);
    }
    held = 0;
    finished = true;
    played_at_end = played;
    end_time = monotonic_nanoseconds();
}

void OSSAudioDriver::run_on_after_end()
{
    long long now = monotonic_nanoseconds();
    if (now < 0)
        return;
    if (end_time < 0) {
        end_time = now;
        return;
    }
    long long elapsed = std::max(now - end_time, 0LL);
    long long frames = elapsed / nanoseconds_per_second * frames_per_second
                       + elapsed % nanoseconds_per_second * frames_per_second / nanoseconds_per_second;
    // Counted from the end each time, so no rounding piles up; the clock
    // never goes back.
    played = std::max(played, played_at_end + frames * bytes_per_frame);
}

long long OSSAudioDriver::monotonic_nanoseconds()
{
    struct timespec now;
    if (calls->monotonic_time(&now) != 0)
        return -1;
    return static_cast<long long>(now.tv_sec) * nanoseconds_per_second + now.tv_nsec;
}

float OSSAudioDriver::time()
{
    return static_cast<float>(static_cast<double>(played) / bytes_per_second);
}
