#ifndef DEMO_OSSAUDIODRIVER_H
#define DEMO_OSSAUDIODRIVER_H

#include "AudioDriver.h"

#include <sys/types.h>
#include <time.h>

// The system calls the driver makes, so that tests can script the device.
struct OSSSystemCalls {
    int (*open)(const char* path, int flags);
    int (*ioctl)(int fd, unsigned long request, void* argument);
    ssize_t (*write)(int fd, const void* data, size_t size);
    int (*close)(int fd);
    // CLOCK_MONOTONIC; 0, or -1 on failure.
    int (*monotonic_time)(struct timespec* now);
};

// The real calls.
extern const OSSSystemCalls oss_system_calls;

// Plays an AudioProvider through the OSS device, non-blocking, topped up
// once per frame; the bytes the device has consumed are the show's clock.
// Once the music has ended the clock runs on the monotonic clock.
class OSSAudioDriver : public AudioDriver {
public:
    static constexpr int buffer_size = 65536;
    static constexpr int fragment_size = 4096;
    // Refill only when at least this much room is free.
    static constexpr int refill_room = 2 * fragment_size;
    // A device rate this close to 44100 Hz is accepted (1 %).
    static constexpr int rate_tolerance = 441;

    // The calls create_audio_driver gives its drivers.
    static const OSSSystemCalls* system_calls;

    OSSAudioDriver(AudioProvider* provider, float start_seconds, Demo* demo);
    OSSAudioDriver(AudioProvider* provider, float start_seconds, Demo* demo, const OSSSystemCalls* calls);
    ~OSSAudioDriver() override;
    bool update() override;
    float time() override;

    int dsp_ioctl(unsigned long request, int* value);

    const OSSSystemCalls* calls;
    int fd;
    const char* device;
    // Monotonic nanoseconds at the end of the music, -1 while unknown.
    long long end_time;
    long long played_at_end;
    char buffer[buffer_size];
    int held;
    int last_free;
    long long played;
    bool finished;

private:
    void open_device();
    void configure();
    void set_or_refuse(unsigned long request, int wanted, int tolerance, const char* refusal);
    int free_space(int* fragment_bytes);
    bool feed(int room, int fragment_bytes);
    int write_held(int length);
    void finish(int room);
    void run_on_after_end();
    long long monotonic_nanoseconds();

    OSSAudioDriver(const OSSAudioDriver&) = delete;
    OSSAudioDriver& operator=(const OSSAudioDriver&) = delete;
};

#endif
