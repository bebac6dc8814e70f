#ifndef TEST_PACKWRITER_H
#define TEST_PACKWRITER_H

#include <string>
#include <vector>

// Builds "demo.dat" packs for tests from in-memory entries.
struct PackEntry {
    std::string name;  // without the "data/" prefix
    std::string data;
    bool packed;       // stored as a 4-byte size and a zlib stream

    PackEntry(std::string name, std::string data, bool packed = false)
        : name(std::move(name)), data(std::move(data)), packed(packed) {}
};

// The 4-byte little-endian size followed by the zlib stream of data.
std::string zlib_pack(const std::string& data);
std::string zlib_pack(const std::string& data, unsigned declared_size);

// The bytes of a pack holding the entries, named "data/<name>".
std::string pack_bytes(const std::vector<PackEntry>& entries);

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
void write_pack(const std::string& path, const std::vector<PackEntry>& entries);

std::string little_endian32(unsigned value);

#endif
