// Plays a generated tone through the OSS driver as the show would, one
// update per frame, and logs the driver's clock against the monotonic
// clock. Used by the sound test, under PulseAudio's OSS emulation.
//
//   oss_player LOG SECONDS GAP_FROM GAP_TO JUMP
//
// The tone is 440 Hz, SECONDS long, silent from GAP_FROM to GAP_TO; it
// starts at JUMP. LOG gets lines "room BYTES" (the device's free space when
// opened), "t NANOSECONDS TIME" per frame and "end NANOSECONDS TIME" for
// the frame that found the end of the music.

#include "AudioDriver.h"
#include "Exception.h"
#include "MemoryFile.h"
#include "MusicEncoder.h"
#include "OSSAudioDriver.h"
#include "OggVorbisAudioProvider.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <time.h>
#include <vector>

namespace {

long long monotonic_nanoseconds()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void sleep_for_a_frame()
{
    struct timespec frame = { 0, 10000000 };
    nanosleep(&frame, nullptr);
}

int play(const char* log_path, double seconds, double gap_from, double gap_to, float jump)
{
    std::vector<short> samples = tone_samples(seconds, 440);
    silence(samples, gap_from, gap_to);
    OggVorbisAudioProvider provider(new MemoryFile(encode_ogg_vorbis(samples)), jump);

    std::unique_ptr<FILE, int (*)(FILE*)> log(std::fopen(log_path, "w"), std::fclose);
    if (!log) {
        std::perror(log_path);
        return 2;
    }
    std::unique_ptr<OSSAudioDriver> driver(new OSSAudioDriver(&provider, jump, nullptr));
    std::fprintf(log.get(), "room %d\n", driver->last_free);
    // Runs on a little past the end, as the show's clock does.
    bool ended = false;
    while (!ended || driver->time() < seconds + 0.5) {
        bool end = driver->update();
        long long now = monotonic_nanoseconds();
        if (end && !ended)
            std::fprintf(log.get(), "end %lld %.6f\n", now, double(driver->time()));
        ended = end;
        std::fprintf(log.get(), "t %lld %.6f\n", now, double(driver->time()));
        sleep_for_a_frame();
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s LOG SECONDS GAP_FROM GAP_TO JUMP\n", argv[0]);
        return 2;
    }
    try {
        return play(argv[1], std::atof(argv[2]), std::atof(argv[3]), std::atof(argv[4]),
                    static_cast<float>(std::atof(argv[5])));
    } catch (Exception* e) {
        std::fprintf(stderr, "oss_player: %s\n", e->get_message());
        return 1;
    }
}
