// The Ogg Vorbis provider: a byte picks the jump into the music, the rest
// is the stream, decoded to its end (or a few seconds of it).
#include "Exception.h"
#include "FuzzWorkspace.h"
#include "OggVorbisAudioProvider.h"
#include "PictureEncoder.h"

#include <cstdint>
#include <memory>
#include <string>

namespace {

const int max_decoded = 1 << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzPieces in(data, size);
    uint8_t jump_byte = in.byte();
    float jump = jump_byte & 1 ? (jump_byte >> 1) / 32.0f : 0;
    try {
        OggVorbisAudioProvider provider(new BytesFile(in.rest()), jump);
        char buffer[4096];
        int decoded = 0;
        while (decoded < max_decoded) {
            int got = provider.read(buffer, sizeof buffer);
            if (got <= 0)
                break;
            decoded += got;
        }
    } catch (Exception*) {
    }
    Exception::release_all();
    return 0;
}
