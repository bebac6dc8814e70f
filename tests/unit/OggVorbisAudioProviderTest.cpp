/*
 * Tests OggVorbisAudioProvider on Ogg Vorbis data held in memory. A three-second tone with a
 * silent stretch is encoded once per suite, then decoded whole, in small pieces, from jump offsets
 * and from a pack entry, and compared by signal-to-noise ratio. Damaged or foreign data must raise
 * a FatalException and still delete the MemoryFile handed to the provider. The static read, seek,
 * tell and close callbacks are also driven directly on a FileCursor to fix their behaviour at the
 * edges.
 */
#include "AudioDriver.h"
#include "Exception.h"
#include "File.h"
#include "FileCursor.h"
#include "MemoryFile.h"
#include "MusicEncoder.h"
#include "OggVorbisAudioProvider.h"
#include "PackWriter.h"
#include "TempDir.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// These are the decoded PCM bytes per second, so 3 s of music comes to 529200 bytes.
const int bytes_per_second = 176400;

// Everything the provider gives, read in pieces of chunk bytes.
std::string decode_all(AudioProvider& provider, int chunk = 8192)
{
    // Reading continues until read returns 0, and each piece must be between 1 and chunk bytes.
    // Past 100 seconds' worth of bytes a failure is added.
    std::string pcm;
    std::vector<char> buffer(chunk);
    for (;;) {
        int bytes = provider.read(buffer.data(), chunk);
        if (bytes == 0)
            return pcm;
        EXPECT_GT(bytes, 0);
        EXPECT_LE(bytes, chunk);
        pcm.append(buffer.data(), bytes);
        if (pcm.size() > 100u * bytes_per_second)
            ADD_FAILURE() << "the music does not end";
    }
}

std::string decode(const std::string& ogg, float jump = 0)
{
    // The provider is given the new MemoryFile, and the failure cases check through file_deleted
    // that it is deleted.
    OggVorbisAudioProvider provider(new MemoryFile(ogg), jump);
    return decode_all(provider);
}

std::vector<short> samples_of(const std::string& pcm)
{
    // Each pair of bytes becomes one 16-bit sample, low byte first, and an odd last byte is
    // dropped. For example, bytes 0xFF 0xFF give -1.
    std::vector<short> samples(pcm.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        unsigned low = static_cast<unsigned char>(pcm[2 * i]);
        unsigned high = static_cast<unsigned char>(pcm[2 * i + 1]);
        samples[i] = static_cast<short>(static_cast<uint16_t>(low | high << 8));
    }
    return samples;
}

// Signal-to-noise ratio in dB of decoded against the original samples.
double snr_db(const std::vector<short>& original, const std::vector<short>& decoded)
{
    // Only the overlapping length is compared. Noise is floored at 1 so that identical signals
    // give a finite ratio; a signal energy of 1e6 with no noise gives 60 dB.
    double signal = 0, noise = 0;
    size_t count = std::min(original.size(), decoded.size());
    for (size_t i = 0; i < count; ++i) {
        signal += double(original[i]) * original[i];
        double difference = double(original[i]) - decoded[i];
        noise += difference * difference;
    }
    return 10 * std::log10(signal / std::max(noise, 1.0));
}

// Open or read failure, as the message of the FatalException.
std::string failure_of(const std::string& ogg, bool* file_deleted = nullptr)
{
    try {
        OggVorbisAudioProvider provider(new MemoryFile(ogg, file_deleted), 0);
        decode_all(provider);
    } catch (FatalException* e) {
        return e->get_message();
    }
    return "no failure";
}

class OggVorbisAudioProviderTest : public ::testing::Test {
protected:
    // Encoding runs once for the suite. The data lives in static pointers because suite setup is
    // static, and TearDownTestSuite frees them.
    static void SetUpTestSuite()
    {
        std::vector<short> samples = tone_samples(3.0, 440);
        // A silent stretch marks a known place in the music.
        silence(samples, 1.0, 1.5);
        original = new std::vector<short>(samples);
        music = new std::string(encode_ogg_vorbis(samples));
    }
    static void TearDownTestSuite()
    {
        delete original;
        delete music;
        original = nullptr;
        music = nullptr;
    }

    static std::vector<short>* original;
    static std::string* music;
};

std::vector<short>* OggVorbisAudioProviderTest::original = nullptr;
std::string* OggVorbisAudioProviderTest::music = nullptr;

} // namespace

TEST_F(OggVorbisAudioProviderTest, DecodesTheWholeMusic)
{
    std::string pcm = decode(*music);
    // Three seconds of tone must decode to exactly 3 * 176400 bytes.
    ASSERT_EQ(3u * bytes_per_second, pcm.size());
    std::vector<short> decoded = samples_of(pcm);
    EXPECT_GT(snr_db(*original, decoded), 20.0);
    // Small pieces give the same bytes.
    OggVorbisAudioProvider provider(new MemoryFile(*music), 0);
    // Reading 5 bytes at a time, an odd size that splits samples, must give the same bytes.
    EXPECT_EQ(pcm, decode_all(provider, 5));
}

TEST_F(OggVorbisAudioProviderTest, JumpStartsThatFarIntoTheMusic)
{
    std::string whole = decode(*music);
    for (float jump : { 0.5f, 1.25f, 2.999f }) {
        SCOPED_TRACE(jump);
        std::string pcm = decode(*music, jump);
        // AudioDriver::start_bytes turns the jump into the byte offset the provider skips, so the
        // jumped output must equal the tail of the whole decode from that offset.
        size_t offset = static_cast<size_t>(AudioDriver::start_bytes(jump));
        ASSERT_EQ(whole.size() - offset, pcm.size());
        std::vector<short> expected = samples_of(whole.substr(offset));
        // The reference here is the full decode rather than the original tone, so the bar is
        // higher than the 20 dB used against the original.
        EXPECT_GT(snr_db(expected, samples_of(pcm)), 40.0);
    }
    // From 1.25 s the first quarter second is the silent stretch.
    std::vector<short> quiet = samples_of(decode(*music, 1.25f).substr(0, bytes_per_second / 4 - 4096));
    // The window ends 4096 bytes short of a quarter second, and every sample in it must stay below
    // 1000 in magnitude.
    int loudest = 0;
    for (short s : quiet)
        loudest = std::max(loudest, std::abs(int(s)));
    EXPECT_LT(loudest, 1000);
}

TEST_F(OggVorbisAudioProviderTest, JumpBeyondTheMusicLeavesItAtItsEnd)
{
    // The clock starts at the jump: the music must not start over.
    for (float jump : { 3.0f, 3.5f, 1e6f, 1e30f }) {
        SCOPED_TRACE(jump);
        // A jump at or past the 3 s length, up to huge values, yields no bytes at all.
        EXPECT_EQ(0u, decode(*music, jump).size());
    }
}

TEST_F(OggVorbisAudioProviderTest, NegativeJumpStartsAtTheBeginning)
{
    std::string whole = decode(*music);
    // A negative jump behaves as a jump of 0.
    EXPECT_EQ(whole, decode(*music, -2.0f));
    EXPECT_EQ(whole, decode(*music, 0.0f));
}

TEST_F(OggVorbisAudioProviderTest, FailedOpenReleasesTheFile)
{
    struct Case {
        const char* what;
        std::string bytes;
    };
    // XOR over bytes 40 to 199 damages the start of the stream without changing its length.
    std::string headers_damaged = *music;
    for (size_t i = 40; i < 200; ++i)
        headers_damaged[i] = static_cast<char>(headers_damaged[i] ^ 0x5a);
    const Case cases[] = {
        { "empty", "" },
        { "not Ogg", std::string(5000, 'x') },
        { "a PNG signature", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, '\0') },
        { "headers damaged", headers_damaged },
        { "cut after the headers", music->substr(0, 60) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool deleted = false;
        // Every case fails while opening, with the same message, and the MemoryFile is still
        // deleted.
        EXPECT_EQ("Couldn't open the Ogg bitstream", failure_of(c.bytes, &deleted));
        EXPECT_TRUE(deleted);
    }
}

TEST(OggVorbisAudioProvider, DamagedMusicIsAStreamError)
{
    // Garbage inside an audio page breaks its checksum: the page is lost,
    // which the decoder reports as a hole in the data.
    std::string music = encode_tone(10.0);
    // Damage at 30%, 50% and 70% of a 10 s tone lands after opening has succeeded, so the message
    // differs from the open failures.
    for (double place : { 0.3, 0.5, 0.7 }) {
        SCOPED_TRACE(place);
        std::string damaged = music;
        size_t start = static_cast<size_t>(damaged.size() * place);
        for (size_t i = start; i < start + 200; ++i)
            damaged[i] = static_cast<char>(damaged[i] ^ 0xa5);
        bool deleted = false;
        EXPECT_EQ("Ogg Vorbis stream error!", failure_of(damaged, &deleted));
        EXPECT_TRUE(deleted);
    }
}

TEST_F(OggVorbisAudioProviderTest, ReadsZlibPackedEntries)
{
    TempDir dir;
    // The pack holds the same music twice, once stored and once flagged for zlib. The "zlib:"
    // prefix opens the packed entry, which must decode to the same bytes from a 0.75 s jump.
    write_pack("demo.dat", { { "plain.ogg", *music }, { "packed.ogg", *music, true } });
    OggVorbisAudioProvider plain(File::open("plain.ogg"), 0.75f);
    OggVorbisAudioProvider packed(File::open("zlib:packed.ogg"), 0.75f);
    std::string pcm = decode_all(packed);
    EXPECT_EQ(decode_all(plain), pcm);
    EXPECT_EQ(3u * bytes_per_second - AudioDriver::start_bytes(0.75f), pcm.size());
}

TEST(OggVorbisCallbacks, SeekChecksTheWhole64BitOffset)
{
    FileCursor cursor(new MemoryFile(std::string(100, 'a')));
    struct Case {
        long long offset;
        int whence;
        int result;
        int position;
    };
    // Offsets are 64-bit: 2^32 + 10 narrowed to 32 bits would be 10, a valid position, so each
    // such seek must fail and leave the position at 5.
    const long long four_gigabytes = 1LL << 32;
    // whence 0, 1 and 2 seek from the start, the current position and the end; 3 is refused.
    // Seeking to exactly the size, 100, succeeds, and a failed seek leaves the position unchanged.
    // From the end, -30 gives 70, and 7 more from there gives 77.
    const Case cases[] = {
        { 10, 0, 0, 10 },
        { 100, 0, 0, 100 },
        { 101, 0, -1, 100 },
        { -1, 0, -1, 100 },
        { 5, 0, 0, 5 },
        // Narrowed to 32 bits these would land inside the file.
        { four_gigabytes + 10, 0, -1, 5 },
        { four_gigabytes, 1, -1, 5 },
        { -four_gigabytes, 2, -1, 5 },
        { INT64_MAX, 0, -1, 5 },
        { INT64_MIN, 2, -1, 5 },
        { -30, 2, 0, 70 },
        { 7, 1, 0, 77 },
        { 0, 3, -1, 77 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " from " << c.whence);
        EXPECT_EQ(c.result, OggVorbisAudioProvider::seek_callback(&cursor, c.offset, c.whence));
        EXPECT_EQ(c.position, OggVorbisAudioProvider::tell_callback(&cursor));
    }
}

TEST(OggVorbisCallbacks, ReadCopiesWholeItems)
{
    FileCursor cursor(new MemoryFile("0123456789"));
    char buffer[16] = {};
    // Only whole items are copied: 10 items of 3 bytes from 10 bytes give 3 items, or 9 bytes,
    // with the cursor left at 9. A 2-byte item cannot then come from the one byte left, and the
    // position stays, so the next 1-byte read still gets '9'.
    EXPECT_EQ(3u, OggVorbisAudioProvider::read_callback(buffer, 3, 10, &cursor));
    EXPECT_EQ("012345678", std::string(buffer, 9));
    EXPECT_EQ(9, OggVorbisAudioProvider::tell_callback(&cursor));
    EXPECT_EQ(0u, OggVorbisAudioProvider::read_callback(buffer, 2, 1, &cursor));
    EXPECT_EQ(1u, OggVorbisAudioProvider::read_callback(buffer, 1, 5, &cursor));
    EXPECT_EQ('9', buffer[0]);
    EXPECT_EQ(0u, OggVorbisAudioProvider::read_callback(buffer, 1, 5, &cursor));
    // Close returns 0, and the cursor still reports its position afterwards.
    EXPECT_EQ(0, OggVorbisAudioProvider::close_callback(&cursor));
    EXPECT_EQ(10, OggVorbisAudioProvider::tell_callback(&cursor));
}
