/*
 * Generates stereo sine samples, encodes them to Ogg Vorbis in memory through libvorbisenc, and
 * decodes them with the player's OggVorbisAudioProvider. Encoder owns the libvorbis and libogg
 * state. Its calls must come in order: write_headers first, then write_frames in chunks, then one
 * write_frames with zero frames to end the stream. Finished pages are appended to its public bytes
 * string as they come out.
 */
#include "MusicEncoder.h"

#include "MemoryFile.h"
#include "OggVorbisAudioProvider.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vorbis/vorbisenc.h>

namespace {

const int rate_hz = 44100;
const double pi = 3.14159265358979323846;

// The encoder's C state, released on every path.
class Encoder {
public:
    Encoder(int channels, int rate)
    {
        vorbis_info_init(&info);
        // When this fails only info has been set up, so info is cleared before throwing; a
        // destructor does not run for a constructor that throws.
        if (vorbis_encode_init_vbr(&info, channels, rate, 0.3f) != 0) {
            vorbis_info_clear(&info);
            throw std::runtime_error("vorbis_encode_init_vbr failed");
        }
        vorbis_comment_init(&comment);
        vorbis_analysis_init(&dsp, &info);
        vorbis_block_init(&dsp, &block);
        // A fixed serial number keeps the fixtures identical from run to run.
        ogg_stream_init(&stream, 20240601);
    }
    ~Encoder()
    {
        // Released in reverse order of initialisation.
        ogg_stream_clear(&stream);
        vorbis_block_clear(&block);
        vorbis_dsp_clear(&dsp);
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
    }

    void write_headers()
    {
        ogg_packet header, comments, codebooks;
        // The three header packets are flushed onto pages of their own, so audio starts on a fresh
        // page as Ogg Vorbis expects.
        vorbis_analysis_headerout(&dsp, &comment, &header, &comments, &codebooks);
        ogg_stream_packetin(&stream, &header);
        ogg_stream_packetin(&stream, &comments);
        ogg_stream_packetin(&stream, &codebooks);
        ogg_page page;
        while (ogg_stream_flush(&stream, &page))
            append(page);
    }

    // frames == 0 ends the stream.
    void write_frames(const short* samples, int frames, int channels)
    {
        if (frames > 0) {
            // Interleaved 16-bit samples become per-channel floats in [-1, 1); e.g. -32768 becomes
            // -1.0.
            float** in = vorbis_analysis_buffer(&dsp, frames);
            for (int i = 0; i < frames; ++i) {
                for (int c = 0; c < channels; ++c)
                    in[c][i] = samples[i * channels + c] / 32768.0f;
            }
        }
        // With zero frames this marks the end of input. The last blocks then come out in drain,
        // and the final partly filled pages are flushed below.
        vorbis_analysis_wrote(&dsp, frames);
        drain();
        if (frames > 0)
            return;
        ogg_page page;
        while (ogg_stream_flush(&stream, &page))
            append(page);
    }

    std::string bytes;

private:
    void drain()
    {
        // Takes every block the analysis has ready; each can yield packets. pageout gives only
        // full pages, and the rest waits for more data or the final flush.
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                ogg_page page;
                while (ogg_stream_pageout(&stream, &page))
                    append(page);
            }
        }
    }

    void append(const ogg_page& page)
    {
        bytes.append(reinterpret_cast<const char*>(page.header), page.header_len);
        bytes.append(reinterpret_cast<const char*>(page.body), page.body_len);
    }

    vorbis_info info;
    vorbis_comment comment;
    vorbis_dsp_state dsp;
    vorbis_block block;
    ogg_stream_state stream;

    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;
};

} // namespace

std::vector<short> tone_samples(double seconds, double frequency, double amplitude)
{
    // A frame is one sample per channel; e.g. 0.1 s gives 4410 frames, 8820 shorts.
    size_t frames = static_cast<size_t>(std::llround(seconds * rate_hz));
    std::vector<short> samples(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        double value = amplitude * std::sin(2 * pi * frequency * double(i) / rate_hz);
        // Scaled by 32767 so amplitude 1 stays within short.
        short sample = static_cast<short>(std::lround(value * 32767));
        samples[2 * i] = sample;
        samples[2 * i + 1] = sample;
    }
    return samples;
}

void silence(std::vector<short>& samples, double from_seconds, double to_seconds)
{
    size_t frames = samples.size() / 2;
    // Both ends are clamped to the sample length, so a range past the end silences only up to the
    // end; from >= to changes nothing.
    size_t from = std::min(frames, static_cast<size_t>(std::llround(from_seconds * rate_hz)));
    size_t to = std::min(frames, static_cast<size_t>(std::llround(to_seconds * rate_hz)));
    for (size_t i = from; i < to; ++i)
        samples[2 * i] = samples[2 * i + 1] = 0;
}

std::string encode_ogg_vorbis(const std::vector<short>& samples, int channels, int rate)
{
    Encoder encoder(channels, rate);
    encoder.write_headers();
    const int chunk = 4096;
    // Samples that do not fill a whole frame are left out; e.g. 10000 frames go in chunks of 4096,
    // 4096 and 1808.
    int frames = static_cast<int>(samples.size() / channels);
    for (int done = 0; done < frames; done += chunk)
        encoder.write_frames(samples.data() + size_t(done) * channels, std::min(chunk, frames - done), channels);
    encoder.write_frames(nullptr, 0, channels);
    return encoder.bytes;
}

std::string encode_tone(double seconds, double frequency)
{
    return encode_ogg_vorbis(tone_samples(seconds, frequency));
}

std::string decode_pcm(const std::string& ogg, float jump, size_t bytes)
{
    OggVorbisAudioProvider decoder(new MemoryFile(ogg), jump);
    std::string pcm(bytes, '\0');
    size_t filled = 0;
    // Reads until the buffer is full or the decoder returns 0 or less; the string is then cut to
    // what was read.
    while (filled < bytes) {
        int read = decoder.read(&pcm[filled], static_cast<int>(bytes - filled));
        if (read <= 0)
            break;
        filled += static_cast<size_t>(read);
    }
    pcm.resize(filled);
    return pcm;
}
