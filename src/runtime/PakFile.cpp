/*
 * Reads one named entry of the pack demo.dat whole into a malloc'ed buffer. The pack opens with a
 * 12-byte header: a case-insensitive "PACK" magic, then the little-endian 32-bit directory offset
 * and directory byte length. The directory is a run of 64-byte records, each a 56-byte name
 * followed by the entry's offset and length. find_entry scans the records in order and stops at
 * the first name that matches. The constructor then checks the entry's bounds against the file
 * size and reads it in 4096-byte chunks.
 */
#include "PakFile.h"

#include "Exception.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

const char pack_name[] = "demo.dat";
const int header_size = 12;
const int entry_size = 64;
const int entry_name_size = 56;
const int chunk_size = 4096;

uint32_t little_endian(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool is_pack_magic(const unsigned char* p)
{
    static const char magic[] = "PACK";
    for (int i = 0; i < 4; ++i) {
        int c = p[i];
        if (c >= 'a' && c <= 'z')
            c -= 'a' - 'A';
        if (c != magic[i])
            return false;
    }
    return true;
}

[[noreturn]] void throw_read_error(int error)
{
    throw new FatalException("Error on read()", std::strerror(error ? error : EIO));
}

struct Entry {
    uint32_t offset;
    uint32_t length;
};

// Walks the directory; returns false when no entry has the name.
bool find_entry(std::ifstream& in, int64_t file_size, const char* entry_name, Entry& found)
{
    unsigned char header[header_size];
    in.read(reinterpret_cast<char*>(header), header_size);
    if (in.gcount() != header_size || !is_pack_magic(header))
        throw new FatalException("demo.dat is not a valid pakfile");
    uint32_t directory_offset = little_endian(header + 4);
    // A directory length that is not a multiple of 64 loses its remainder: 130 bytes give 2
    // entries.
    uint32_t entries = little_endian(header + 8) / entry_size;
    if (directory_offset > file_size)
        throw new FatalException("demo.dat is truncated");
    in.seekg(directory_offset);
    for (uint32_t i = 0; i < entries; ++i) {
        unsigned char entry[entry_size];
        in.read(reinterpret_cast<char*>(entry), entry_size);
        if (in.gcount() != entry_size)
            throw new FatalException("demo.dat is truncated");
        // Forcing the last name byte to zero keeps strcmp inside the record even when the stored
        // name has no terminator, so at most 55 name characters take part in the comparison.
        entry[entry_name_size - 1] = 0;
        if (std::strcmp(reinterpret_cast<char*>(entry), entry_name) != 0)
            continue;
        found.offset = little_endian(entry + 56);
        found.length = little_endian(entry + 60);
        return true;
    }
    return false;
}

} // namespace

PakFile::PakFile(const char* entry_name)
    : data(nullptr), size(0)
{
    std::ifstream in(pack_name, std::ios::in | std::ios::binary);
    if (!in)
        throw new FileNotFoundException("demo.dat wasn't found");
    in.seekg(0, std::ios::end);
    int64_t file_size = static_cast<int64_t>(in.tellg());
    in.seekg(0, std::ios::beg);

    Entry entry;
    if (!find_entry(in, file_size, entry_name, entry))
        throw new FileNotFoundException("file not found in demo.dat");

    // size is an int, so a length above INT_MAX could not be stored in it.
    if (entry.length > static_cast<uint32_t>(INT_MAX))
        throw new FatalException("Out of memory!");
    if (entry.offset > file_size)
        throw new FatalException("pakfile truncated!");
    // The sum is taken in 64 bits so that offset + length cannot wrap around in 32-bit arithmetic.
    if (int64_t(entry.offset) + entry.length > file_size)
        throw_read_error(EIO);

    // One spare byte so that an empty entry still has a block of its own.
    char* buffer = static_cast<char*>(std::malloc(size_t(entry.length) + 1));
    if (!buffer)
        throw new FatalException("Out of memory!");
    // Clears any eof or fail state left by the directory reads; otherwise the seekg and the reads
    // after it would fail.
    in.clear();
    in.seekg(entry.offset);
    uint32_t done = 0;
    while (done < entry.length) {
        std::streamsize want = std::min<uint32_t>(chunk_size, entry.length - done);
        errno = 0;
        in.read(buffer + done, want);
        std::streamsize got = in.gcount();
        // errno is reset before each read so that a stale value is not reported; throw_read_error
        // falls back to EIO when errno is still 0.
        if (got <= 0) {
            int error = errno;
            std::free(buffer);
            throw_read_error(error);
        }
        done += static_cast<uint32_t>(got);
    }
    data = buffer;
    size = static_cast<int>(entry.length);
}

PakFile::~PakFile()
{
    std::free(data);
}
