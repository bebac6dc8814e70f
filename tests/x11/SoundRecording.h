#ifndef TEST_SOUNDRECORDING_H
#define TEST_SOUNDRECORDING_H

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

// Seconds on the monotonic clock.
double monotonic_seconds();

// parec on a sink's monitor (44100 Hz, 16-bit stereo), its raw output read
// through a pipe. Each byte's wall time is known from when it arrived: the
// earliest arrival relative to the byte count bounds when the sound was
// played.
class Recorder {
public:
    explicit Recorder(const std::string& sink);
    ~Recorder();

    bool started() const { return pid > 0; }

    // Takes what arrives within the time.
    void read_for(double seconds);

    // When the device played the sample frame.
    double wall_of(size_t frame) const;

    // The left channel.
    std::vector<short> left() const;

    pid_t pid;
    int fd;
    std::string bytes;
    double offset;

private:
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
};

// Rising zero crossings per second over samples [from, to).
double frequency(const std::vector<short>& samples, size_t from, size_t to);

double rms(const std::vector<short>& samples, size_t from, size_t to);

// A quiet stretch of a recording: its first frame and length in frames.
struct Quiet {
    size_t start;
    size_t length;
};

// What a recording holds: the first and last frame louder than the
// threshold, and every quiet stretch between loud frames, in order.
struct Heard {
    bool any = false;
    size_t onset = 0;
    size_t end = 0;
    std::vector<Quiet> quiet;
};

Heard listen(const std::vector<short>& samples, int loud);

#endif
