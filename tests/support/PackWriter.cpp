/*
 * Builds pack archives in memory and writes and reads whole files. A pack is a 12-byte header of
 * "PACK", directory offset and directory size, then the entry contents, then the directory. The
 * directory has one 64-byte record per entry: a name of at most 56 bytes, then offset and length.
 * All integers are little-endian. Entries are stored raw or as a zlib stream after a declared
 * size.
 */
#include "PackWriter.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <zlib.h>

std::string little_endian32(unsigned value)
{
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

std::string zlib_pack(const std::string& data, unsigned declared_size)
{
    // compressBound leaves room for the worst case; compress2 then sets length to the real size.
    uLongf length = compressBound(static_cast<uLong>(data.size()));
    std::string stream(length, '\0');
    int result = compress2(reinterpret_cast<Bytef*>(&stream[0]), &length,
                           reinterpret_cast<const Bytef*>(data.data()),
                           static_cast<uLong>(data.size()), 9);
    if (result != Z_OK)
        throw std::runtime_error("compress2 failed");
    stream.resize(length);
    // declared_size is written as given and need not equal data.size(); the other overload passes
    // the true size.
    return little_endian32(declared_size) + stream;
}

std::string zlib_pack(const std::string& data)
{
    return zlib_pack(data, static_cast<unsigned>(data.size()));
}

std::string pack_bytes(const std::vector<PackEntry>& entries)
{
    std::string body;
    std::string directory;
    const size_t header_size = 12;
    for (const PackEntry& entry : entries) {
        std::string content = entry.packed ? zlib_pack(entry.data) : entry.data;
        std::string name = "data/" + entry.name;
        char record[64];
        std::memset(record, 0, sizeof record);
        // Longer names are cut at 56 bytes; shorter ones are zero-padded by the memset.
        std::memcpy(record, name.data(), std::min<size_t>(name.size(), 56));
        // Offsets count from the start of the file, past the header; e.g. the first entry is at
        // 12, a second one after 100 bytes of content at 112.
        std::string offset = little_endian32(static_cast<unsigned>(header_size + body.size()));
        std::string length = little_endian32(static_cast<unsigned>(content.size()));
        std::memcpy(record + 56, offset.data(), 4);
        std::memcpy(record + 60, length.data(), 4);
        directory.append(record, sizeof record);
        body += content;
    }
    // The directory follows all the content, so its offset is 12 plus the body size.
    return "PACK" + little_endian32(static_cast<unsigned>(header_size + body.size()))
        + little_endian32(static_cast<unsigned>(directory.size())) + body + directory;
}

void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Checked after writing, so both a failed open and a failed write throw.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    // A file that cannot be opened gives an empty string, not an error.
    out << in.rdbuf();
    return out.str();
}

void write_pack(const std::string& path, const std::vector<PackEntry>& entries)
{
    write_file(path, pack_bytes(entries));
}
