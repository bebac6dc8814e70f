/*
 * Keeps plain values in one malloc'd block and copies them byte by byte, so it suits only types
 * that need no constructors or destructors. push doubles the capacity when the block is full, and
 * at() grows the array to reach any index.
 */
#ifndef DEMO_ARRAY_H
#define DEMO_ARRAY_H

#include <cstdint>
#include <cstdlib>
#include <cstring>

// A growable array of plain values: one malloc'd block, capacity doubled
// as it fills. Index access grows the array instead of failing.
template <typename T>
class Array {
public:
    Array() : data(static_cast<T*>(std::malloc(sizeof(T)))), capacity(1), count(0) {}
    ~Array()
    {
        std::free(data);
        data = nullptr;
    }

    void push(const T& value)
    {
        if (count == capacity) {
            capacity *= 2;
            data = static_cast<T*>(std::realloc(data, sizeof(T) * capacity));
        }
        std::memcpy(static_cast<void*>(data + count), &value, sizeof(T));
        ++count;
    }

    T& at(std::uint32_t index)
    {
        // Capacity doubles until it passes the index: from 1, at(5) goes to 2, 4 and then 8, and
        // count becomes 6. Slots between the old count and the index keep whatever realloc left
        // there.
        if (index >= capacity) {
            std::uint32_t grown = capacity;
            while (index >= grown)
                grown *= 2;
            data = static_cast<T*>(std::realloc(data, sizeof(T) * grown));
            capacity = grown;
        }
        if (index >= count)
            count = index + 1;
        return data[index];
    }

    Array& operator=(const Array& other)
    {
        if (&other == this)
            return *this;
        std::free(data);
        count = other.count;
        capacity = other.count;
        data = static_cast<T*>(std::malloc(sizeof(T) * capacity));
        std::memcpy(static_cast<void*>(data), other.data, sizeof(T) * count);
        return *this;
    }

    T* data;
    std::uint32_t capacity;
    std::uint32_t count;

private:
    Array(const Array&) = delete;
};

#endif
