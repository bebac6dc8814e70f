/*
 * Creates a randomly named directory under the system temporary path and makes it the current
 * directory. On destruction it returns to the earlier directory and deletes the whole tree,
 * ignoring any errors.
 */
#include "TempDir.h"

#include <random>
#include <stdexcept>
#include <string>

TempDir::TempDir()
{
    std::random_device random;
    std::filesystem::path base = std::filesystem::temp_directory_path();
    // create_directory returns false when the name already exists, so a clash moves on to the next
    // of up to 100 random names.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path candidate = base / ("demotest-" + std::to_string(random()));
        if (std::filesystem::create_directory(candidate)) {
            dir = candidate;
            break;
        }
    }
    if (dir.empty())
        throw std::runtime_error("cannot create a temporary directory");
    previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::current_path(previous, ignored);
    std::filesystem::remove_all(dir, ignored);
}
