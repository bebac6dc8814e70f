#ifndef TEST_TEMPDIR_H
#define TEST_TEMPDIR_H

#include <filesystem>

// A fresh directory that is the current directory for the object's life;
// removed with everything in it afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return dir; }

private:
    std::filesystem::path dir;
    std::filesystem::path previous;
};

#endif
