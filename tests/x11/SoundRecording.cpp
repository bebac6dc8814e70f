/*
 * Runs parec on a sink's monitor and gathers its raw 16-bit stereo output through a pipe, timing
 * each arrival on the monotonic clock, then measures the samples. A Recorder is built first; the
 * caller then calls read_for repeatedly so the pipe keeps draining. wall_of turns a frame index
 * into a monotonic time through the offset that read_for tightens. left extracts one channel, and
 * listen, frequency and rms analyse those samples.
 */
#include "SoundRecording.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace {

const double rate = 44100;
// 44100 frames per second times 2 channels times 2 bytes per sample.
const int bytes_per_second = 176400;

} // namespace

double monotonic_seconds()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + now.tv_nsec * 1e-9;
}

// The offset starts huge so the first estimate in read_for replaces it through std::min. If pipe
// fails, pid and fd stay -1 and started() is false.
Recorder::Recorder(const std::string& sink) : pid(-1), fd(-1), offset(1e300)
{
    int ends[2];
    if (pipe(ends) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // parec writes into the pipe as its stdout; both original ends are closed in the child so only
    // the parent holds the read end.
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    posix_spawn_file_actions_addclose(&actions, ends[1]);
    std::vector<std::string> args = { "parec", "-d", sink + ".monitor", "--raw", "--format=s16le",
                                      "--rate=44100", "--channels=2", "--latency-msec=20" };
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    if (posix_spawnp(&pid, "parec", &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the write end, so a read returns 0 once parec exits instead of blocking.
    close(ends[1]);
    fd = ends[0];
}

Recorder::~Recorder()
{
    // pid is positive only after a successful spawn; waitpid reaps the child after SIGTERM.
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    if (fd >= 0)
        close(fd);
}

void Recorder::read_for(double seconds)
{
    double until = monotonic_seconds() + seconds;
    char chunk[65536];
    for (double now = monotonic_seconds(); now < until; now = monotonic_seconds()) {
        struct pollfd wait = { fd, POLLIN, 0 };
        // The +1 ms keeps a remainder under a millisecond from becoming a zero timeout. A timeout
        // or poll error just rechecks the deadline.
        if (poll(&wait, 1, static_cast<int>((until - now) * 1000) + 1) <= 0)
            continue;
        ssize_t got = read(fd, chunk, sizeof chunk);
        // End of file or a read error stops reading early.
        if (got <= 0)
            return;
        bytes.append(chunk, size_t(got));
        // Arrival time minus the duration of all bytes so far bounds when frame 0 was played, and
        // any delay only makes it later, so the smallest estimate wins. For example, 88200 bytes
        // at 10.6 s gives 10.6 - 0.5 = 10.1.
        offset = std::min(offset, monotonic_seconds() - double(bytes.size()) / bytes_per_second);
    }
}

double Recorder::wall_of(size_t frame) const
{
    // Frame 44100 maps to offset + 1.0 s.
    return offset + double(frame) / rate;
}

std::vector<short> Recorder::left() const
{
    // Each frame is 4 bytes with the left sample first; a trailing partial frame is dropped.
    std::vector<short> samples(bytes.size() / 4);
    for (size_t i = 0; i < samples.size(); ++i)
        std::memcpy(&samples[i], &bytes[4 * i], 2);
    return samples;
}

double frequency(const std::vector<short>& samples, size_t from, size_t to)
{
    int rises = 0;
    for (size_t i = from + 1; i < to; ++i) {
        // This counts only negative-to-non-negative steps, so a 440 Hz tone over 4410 frames (0.1
        // s) gives about 44 rises, which is 440 per second. The range needs from < to <=
        // samples.size().
        if (samples[i - 1] < 0 && samples[i] >= 0)
            ++rises;
    }
    return rises * rate / double(to - from);
}

double rms(const std::vector<short>& samples, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(to - from));
}

Heard listen(const std::vector<short>& samples, int loud)
{
    Heard heard;
    size_t run = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        // A sample at exactly the threshold counts as quiet.
        if (std::abs(int(samples[i])) <= loud) {
            ++run;
            continue;
        }
        if (!heard.any) {
            heard.any = true;
            heard.onset = i;
        } else if (run > 0) {
            heard.quiet.push_back({ i - run, run });
        }
        heard.end = i;
        run = 0;
    }
    return heard;
}
