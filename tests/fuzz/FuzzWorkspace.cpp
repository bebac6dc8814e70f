/*
 * Fuzz helpers. enter_workspace creates and enters one temporary directory per process and removes
 * it at exit. write_pack_file overwrites demo.dat there and aborts on any I/O failure. FuzzPieces
 * consumes the fuzzer's input from the front.
 */
#include "FuzzWorkspace.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string workspace;

void remove_workspace()
{
    std::string pack = workspace + "/demo.dat";
    std::remove(pack.c_str());
    rmdir(workspace.c_str());
}

} // namespace

void enter_workspace()
{
    // A repeat call returns here, so there is only one directory and one atexit handler.
    if (!workspace.empty())
        return;
    char pattern[] = "/tmp/demo-fuzz-XXXXXX";
    if (!mkdtemp(pattern) || chdir(pattern) != 0) {
        std::perror("fuzz workspace");
        std::abort();
    }
    workspace = pattern;
    std::atexit(remove_workspace);
}

void write_pack_file(const std::string& bytes)
{
    FILE* out = std::fopen("demo.dat", "wb");
    if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
        std::perror("demo.dat");
        std::abort();
    }
}

uint8_t FuzzPieces::byte()
{
    if (size == 0)
        return 0;
    uint8_t value = data[0];
    ++data;
    --size;
    return value;
}

std::string FuzzPieces::piece()
{
    size_t length = byte();
    length |= size_t(byte()) << 8;
    // Once the input is exhausted, byte() yields 0, so a piece never fails: with one byte 5 left,
    // length is 5 | 0 << 8 = 5, which is clamped to the 0 bytes remaining, giving an empty piece.
    if (length > size)
        length = size;
    std::string bytes(reinterpret_cast<const char*>(data), length);
    data += length;
    size -= length;
    return bytes;
}

std::string FuzzPieces::rest()
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    data += size;
    size = 0;
    return bytes;
}

std::string FuzzPieces::encode_piece(const std::string& bytes)
{
    std::string out;
    out += static_cast<char>(bytes.size() & 0xFF);
    out += static_cast<char>((bytes.size() >> 8) & 0xFF);
    return out + bytes;
}
