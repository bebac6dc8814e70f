/*
 * PakFile loads one demo.dat entry into a buffer that it owns and frees when destroyed; copying is
 * disabled so the buffer has a single owner.
 */
#ifndef DEMO_PAKFILE_H
#define DEMO_PAKFILE_H

#include "File.h"

// One entry of "demo.dat", read whole.
class PakFile : public File {
public:
    explicit PakFile(const char* entry_name);
    ~PakFile() override;
    const void* get_data() override { return data; }
    int get_size() override { return size; }

    void* data;
    int size;

private:
    PakFile(const PakFile&) = delete;
    PakFile& operator=(const PakFile&) = delete;
};

#endif
