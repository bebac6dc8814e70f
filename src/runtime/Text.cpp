/*
 * Duplicates C strings with malloc, either returning null on failure or throwing; the text must
 * not be null, since strlen reads it.
 */
#include "Text.h"

#include "Exception.h"

#include <cstdlib>
#include <cstring>

char* copy_text(const char* text)
{
    size_t length = std::strlen(text);
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy)
        std::memcpy(copy, text, length + 1);
    return copy;
}

char* copy_text_or_throw(const char* text)
{
    char* copy = copy_text(text);
    if (!copy)
        throw new FatalException("Out of memory!");
    return copy;
}
