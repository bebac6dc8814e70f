#ifndef DEMO_OGGVORBISAUDIOPROVIDER_H
#define DEMO_OGGVORBISAUDIOPROVIDER_H

#include "AudioProvider.h"

#include <cstddef>
#include <ogg/ogg.h>

class File;
class FileCursor;
struct OggVorbis_File;

// Decodes an Ogg Vorbis stream held in a File into PCM.
class OggVorbisAudioProvider : public AudioProvider {
public:
    // Takes the file, also when it throws. A jump of 0 or less starts at
    // the beginning; one the stream cannot reach leaves it at its end.
    OggVorbisAudioProvider(File* music, float jump);
    ~OggVorbisAudioProvider() override;
    int read(char* buffer, int length) override;

    // The decoder's data source callbacks; the source is the FileCursor.
    // They never throw.
    static size_t read_callback(void* destination, size_t size, size_t count, void* source) noexcept;
    static int seek_callback(void* source, ogg_int64_t offset, int whence) noexcept;
    static int close_callback(void* source) noexcept;
    static long tell_callback(void* source) noexcept;

    OggVorbis_File* stream;
    FileCursor* cursor;
    // Set when the jump lies beyond the music: nothing is left to play.
    bool at_end;

private:
    void seek_to(double seconds);

    OggVorbisAudioProvider(const OggVorbisAudioProvider&) = delete;
    OggVorbisAudioProvider& operator=(const OggVorbisAudioProvider&) = delete;
};

#endif
