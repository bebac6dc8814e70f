#ifndef DEMO_FILE_H
#define DEMO_FILE_H

// Read-only bytes of one pack entry, whole in memory.
class File {
public:
    virtual ~File() {}
    virtual const void* get_data() = 0;
    virtual int get_size() = 0;

    // "name" reads the pack entry "data/name"; "zlib:name" inflates it.
    // The caller owns the result.
    static File* open(const char* name);
};

#endif
