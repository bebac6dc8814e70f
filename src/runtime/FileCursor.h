#ifndef DEMO_FILECURSOR_H
#define DEMO_FILECURSOR_H

class File;

// Sequential reading of a File, with seek and tell; owns the file.
class FileCursor {
public:
    explicit FileCursor(File* file);
    ~FileCursor();

    // Copies whole items only; returns how many.
    int read(void* destination, int item_size, unsigned item_count);
    // whence 0: from the start, 1: from the position, 2: from the end.
    // Returns 0, or -1 leaving the position as it was.
    int seek(long long offset, int whence);
    int tell() const { return position; }

    File* file;
    int position;

private:
    FileCursor(const FileCursor&) = delete;
    FileCursor& operator=(const FileCursor&) = delete;
};

#endif
