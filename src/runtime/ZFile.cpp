#include "ZFile.h"

#include "Exception.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <zlib.h>

namespace {

// zlib's stream state, ended on every path.
class InflateStream {
public:
    InflateStream() : initialised(false) { std::memset(&stream, 0, sizeof stream); }
    ~InflateStream()
    {
        if (initialised)
            inflateEnd(&stream);
    }
    bool init()
    {
        initialised = inflateInit(&stream) == Z_OK;
        return initialised;
    }
    const char* message() const { return stream.msg ? stream.msg : "(null)"; }

    z_stream stream;

private:
    bool initialised;
};

// A show's largest entry, its music, takes some tens of megabytes; a
// declared size beyond this is refused as if memory had run out, before
// the buffer is allocated.
const uint32_t max_unpacked_size = uint32_t(256) << 20;

} // namespace

ZFile::ZFile(File* packed)
    : data(nullptr), size(0)
{
    const unsigned char* in = static_cast<const unsigned char*>(packed->get_data());
    int packed_size = packed->get_size();
    if (packed_size < 4)
        throw new FatalException("zlib", "packed entry too short");
    uint32_t declared = uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16
        | uint32_t(in[3]) << 24;
    if (declared > max_unpacked_size)
        throw new FatalException("Out of memory!");

    // calloc: a stream that ends early leaves a zero tail, not garbage.
    unsigned char* out = static_cast<unsigned char*>(std::calloc(size_t(declared) + 1, 1));
    if (!out)
        throw new FatalException("Out of memory!");

    InflateStream z;
    z.stream.next_in = const_cast<unsigned char*>(in + 4);
    z.stream.avail_in = static_cast<uInt>(packed_size - 4);
    z.stream.next_out = out;
    z.stream.avail_out = static_cast<uInt>(declared);
    if (!z.init() || inflate(&z.stream, Z_FINISH) != Z_STREAM_END) {
        std::free(out);
        throw new FatalException("zlib", z.message());
    }
    data = out;
    size = static_cast<int>(declared);
}

ZFile::~ZFile()
{
    std::free(data);
}
