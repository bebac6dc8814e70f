#ifndef DEMO_AUDIODRIVER_H
#define DEMO_AUDIODRIVER_H

class AudioProvider;
class Demo;

// A sound device fed from a provider once per frame; its play position is
// the show's clock.
class AudioDriver {
public:
    static constexpr int bytes_per_second = 176400;
    static constexpr int bytes_per_frame = 4;
    static constexpr int frames_per_second = 44100;
    // Start offsets beyond this are refused: their byte count would leave
    // no room to count on in 64 bits (2^62 bytes).
    static constexpr double max_start_seconds = 4611686018427387904.0 / bytes_per_second;

    // Bytes of whole sample frames before start_seconds; a negative (or NaN)
    // offset counts as 0; -1 when the offset is beyond max_start_seconds.
    static long long start_bytes(float start_seconds)
    {
        double seconds = start_seconds;
        if (!(seconds > 0))
            return 0;
        if (seconds > max_start_seconds)
            return -1;
        return static_cast<long long>(seconds * frames_per_second) * bytes_per_frame;
    }

    AudioDriver() : provider(nullptr) {}
    virtual ~AudioDriver() {}
    // Tops up the device without blocking.
    virtual bool update() = 0;
    // Seconds of sound the device has consumed, counted from the start offset.
    virtual float time() = 0;

    AudioProvider* provider;
};

// The platform's driver (OSS on Linux, DirectSound on Windows), opened and
// started; throws FatalException when the device cannot be used.
AudioDriver* create_audio_driver(AudioProvider* provider, float start_seconds, Demo* demo);

#endif
