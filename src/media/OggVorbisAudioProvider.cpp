#include "OggVorbisAudioProvider.h"

#include "Exception.h"
#include "File.h"
#include "FileCursor.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <climits>
#include <cstdlib>
#include <memory>

namespace {

// Releases a decoder state, opened or not: ov_clear accepts the zeroed
// state of a failed or never made open.
struct DecoderRelease {
    void operator()(OggVorbis_File* state) const
    {
        ov_clear(state);
        std::free(state);
    }
};

typedef std::unique_ptr<OggVorbis_File, DecoderRelease> DecoderOwner;

DecoderOwner new_decoder_state()
{
    OggVorbis_File* state = static_cast<OggVorbis_File*>(std::calloc(1, sizeof(OggVorbis_File)));
    if (!state)
        throw new FatalException("Out of memory!");
    return DecoderOwner(state);
}

FileCursor* cursor_of(void* source)
{
    return static_cast<FileCursor*>(source);
}

} // namespace

OggVorbisAudioProvider::OggVorbisAudioProvider(File* music, float jump)
    : stream(nullptr), cursor(nullptr), at_end(false)
{
    std::unique_ptr<File> file(music);
    std::unique_ptr<FileCursor> reader(new FileCursor(file.get()));
    file.release();
    // Declared after the cursor, so cleared before the cursor goes.
    DecoderOwner state = new_decoder_state();

    ov_callbacks callbacks = { read_callback, seek_callback, close_callback, tell_callback };
    if (ov_open_callbacks(reader.get(), state.get(), nullptr, 0, callbacks) < 0)
        throw new FatalException("Couldn't open the Ogg bitstream");

    stream = state.release();
    cursor = reader.release();
    seek_to(jump);
}

OggVorbisAudioProvider::~OggVorbisAudioProvider()
{
    if (stream) {
        ov_clear(stream);
        std::free(stream);
        stream = nullptr;
    }
    delete cursor;
    cursor = nullptr;
}

// A jump the stream cannot reach (past its end) leaves the music at its
// end, not its beginning, so that the music and the clock agree.
void OggVorbisAudioProvider::seek_to(double seconds)
{
    if (!(seconds > 0))
        return;
    if (ov_time_seek(stream, seconds) != 0)
        at_end = true;
}

int OggVorbisAudioProvider::read(char* buffer, int length)
{
    if (at_end || length <= 0)
        return 0;
    int section = 0;
    long bytes = ov_read(stream, buffer, length, 0, 2, 1, &section);
    if (bytes < 0)
        throw new FatalException("Ogg Vorbis stream error!");
    return static_cast<int>(bytes);
}

size_t OggVorbisAudioProvider::read_callback(void* destination, size_t size, size_t count,
                                             void* source) noexcept
{
    if (size == 0 || size > INT_MAX)
        return 0;
    unsigned items = count > UINT_MAX ? UINT_MAX : static_cast<unsigned>(count);
    return static_cast<size_t>(cursor_of(source)->read(destination, static_cast<int>(size), items));
}

int OggVorbisAudioProvider::seek_callback(void* source, ogg_int64_t offset, int whence) noexcept
{
    // The cursor checks the whole 64-bit offset before it narrows it.
    return cursor_of(source)->seek(static_cast<long long>(offset), whence) == 0 ? 0 : -1;
}

int OggVorbisAudioProvider::close_callback(void*) noexcept
{
    // The cursor lives until the provider is deleted.
    return 0;
}

long OggVorbisAudioProvider::tell_callback(void* source) noexcept
{
    return cursor_of(source)->tell();
}
