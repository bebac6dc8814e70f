/*
 * Implements an fread/fseek-style cursor over the bytes a File already holds in memory; the cursor
 * deletes that File in its destructor, so the caller must not delete it as well.
 */
#include "FileCursor.h"

#include "File.h"

#include <cstring>

FileCursor::FileCursor(File* file)
    : file(file), position(0)
{
}

FileCursor::~FileCursor()
{
    delete file;
}

int FileCursor::read(void* destination, int item_size, unsigned item_count)
{
    if (item_size <= 0)
        return 0;
    const char* content = static_cast<const char*>(file->get_data());
    long long size = file->get_size();
    char* out = static_cast<char*>(destination);
    unsigned copied = 0;
    // Only whole items are copied: with size 10, position 4 and item_size 4, one item is copied,
    // position becomes 8, and 8 + 4 > 10 ends the loop, returning 1.
    while (copied < item_count && position + static_cast<long long>(item_size) <= size) {
        std::memcpy(out, content + position, static_cast<size_t>(item_size));
        out += item_size;
        position += item_size;
        ++copied;
    }
    return static_cast<int>(copied);
}

int FileCursor::seek(long long offset, int whence)
{
    long long base;
    if (whence == 0)
        base = 0;
    else if (whence == 1)
        base = position;
    else if (whence == 2)
        base = file->get_size();
    else
        return -1;
    // Offsets near the 64-bit limits cannot reach a valid position.
    if (offset > (1LL << 40) || offset < -(1LL << 40))
        return -1;
    long long target = base + offset;
    if (target < 0 || target > file->get_size())
        return -1;
    position = static_cast<int>(target);
    return 0;
}
