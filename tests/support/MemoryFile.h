#ifndef TEST_MEMORYFILE_H
#define TEST_MEMORYFILE_H

#include "File.h"

#include <string>

// A File over bytes held in memory; tells when it is deleted.
class MemoryFile : public File {
public:
    explicit MemoryFile(std::string bytes, bool* deleted = nullptr);
    ~MemoryFile() override;
    const void* get_data() override { return bytes.data(); }
    int get_size() override { return static_cast<int>(bytes.size()); }

private:
    std::string bytes;
    bool* deleted;
};

#endif
