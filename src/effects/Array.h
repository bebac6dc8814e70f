#ifndef DEMO_ARRAY_H
#define DEMO_ARRAY_H

#include "Exception.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

// A growable array of plain values in one malloc'ed block: capacity 1 at
// creation, doubled whenever it runs out. Elements are copied bytewise and
// never constructed or destroyed one by one. Running out of memory, or a
// size no 32-bit count can hold, throws "Out of memory!".
template <typename T>
class Array {
    static_assert(std::is_trivially_copyable<T>::value, "Array holds plain values only");

public:
    // Indices from here on could never be reached by doubling a 32-bit capacity.
    static constexpr uint32_t max_capacity = uint32_t(1) << 31;

    Array() : data(nullptr), capacity(0), count(0)
    {
        data = allocate(1);
        capacity = 1;
    }

    Array(const Array& other) : data(nullptr), capacity(0), count(0) { copy_from(other); }

    Array& operator=(const Array& other)
    {
        if (this != &other)
            copy_from(other);
        return *this;
    }

    ~Array()
    {
        std::free(data);
        data = nullptr;
    }

    void push(const T& value)
    {
        T copy = value;  // value may live in the block that growth moves
        if (count == capacity)
            reserve(grown(capacity, count));
        data[count++] = copy;
    }

    // Grows instead of failing; elements that growth adds are not initialised.
    T& at(uint32_t index)
    {
        if (index >= capacity)
            reserve(grown(capacity, index));
        if (index >= count)
            count = index + 1;
        return data[index];
    }

    T& operator[](uint32_t index) { return data[index]; }
    const T& operator[](uint32_t index) const { return data[index]; }

    T* data;
    uint32_t capacity;
    uint32_t count;

private:
    // The doubled capacity that holds index; refuses what cannot be reached.
    static uint32_t grown(uint32_t capacity, uint32_t index)
    {
        if (index >= max_capacity)
            throw new FatalException("Out of memory!");
        uint32_t next = capacity ? capacity : 1;
        while (next <= index)
            next *= 2;
        return next;
    }

    static std::size_t bytes(uint32_t elements)
    {
        if (elements > SIZE_MAX / sizeof(T))
            throw new FatalException("Out of memory!");
        return std::size_t(elements) * sizeof(T);
    }

    static T* allocate(uint32_t elements)
    {
        T* block = static_cast<T*>(std::malloc(bytes(elements)));
        if (!block)
            throw new FatalException("Out of memory!");
        return block;
    }

    void reserve(uint32_t elements)
    {
        T* block = static_cast<T*>(std::realloc(data, bytes(elements)));
        if (!block)
            throw new FatalException("Out of memory!");
        data = block;
        capacity = elements;
    }

    // Exactly the other's count, but never a capacity of 0: doubling could
    // not grow it.
    void copy_from(const Array& other)
    {
        uint32_t elements = other.count ? other.count : 1;
        T* block = allocate(elements);
        if (other.count)
            std::memcpy(static_cast<void*>(block), other.data, std::size_t(other.count) * sizeof(T));
        std::free(data);
        data = block;
        capacity = elements;
        count = other.count;
    }
};

#endif
