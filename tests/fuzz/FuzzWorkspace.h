#ifndef FUZZ_FUZZWORKSPACE_H
#define FUZZ_FUZZWORKSPACE_H

#include <cstddef>
#include <cstdint>
#include <string>

// Runs the target in a private temporary directory, where it writes the
// "demo.dat" the readers open; the directory goes when the process ends.
void enter_workspace();

// Replaces the workspace's "demo.dat".
void write_pack_file(const std::string& bytes);

// The fuzzer's bytes cut into pieces: a piece is a 2-byte little-endian
// length and that many bytes; the last piece takes whatever remains.
class FuzzPieces {
public:
    FuzzPieces(const uint8_t* data, size_t size) : data(data), size(size) {}
    uint8_t byte();
    std::string piece();
    std::string rest();

    // The format the fuzzer reads, for seeds.
    static std::string encode_piece(const std::string& bytes);

private:
    const uint8_t* data;
    size_t size;
};

#endif
