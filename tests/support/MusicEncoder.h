#ifndef TEST_MUSICENCODER_H
#define TEST_MUSICENCODER_H

#include <string>
#include <vector>

// Interleaved 16-bit stereo samples of a sine tone at 44100 Hz, the same
// in both channels.
std::vector<short> tone_samples(double seconds, double frequency, double amplitude = 0.5);

// Sets the samples from from_seconds to to_seconds to silence.
void silence(std::vector<short>& samples, double from_seconds, double to_seconds);

// The samples encoded to Ogg Vorbis in memory with libvorbisenc
// (channels interleaved, at the given rate).
std::string encode_ogg_vorbis(const std::vector<short>& samples, int channels = 2, int rate = 44100);

// An encoded 44100 Hz stereo tone.
std::string encode_tone(double seconds, double frequency = 440.0);

// The first bytes of PCM the player's decoder gives for ogg from jump
// seconds on; fewer when the music ends before.
std::string decode_pcm(const std::string& ogg, float jump, size_t bytes);

#endif
