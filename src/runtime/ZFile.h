#ifndef DEMO_ZFILE_H
#define DEMO_ZFILE_H

#include "File.h"

// The inflated content of a packed entry: a 4-byte little-endian size and
// a zlib stream. Does not keep or own the packed file.
class ZFile : public File {
public:
    explicit ZFile(File* packed);
    ~ZFile() override;
    const void* get_data() override { return data; }
    int get_size() override { return size; }

    void* data;
    int size;

private:
    ZFile(const ZFile&) = delete;
    ZFile& operator=(const ZFile&) = delete;
};

#endif
