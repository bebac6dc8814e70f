#include "Exception.h"

#include "Text.h"

#include <cstdlib>
#include <cstring>

namespace {

// Stands in for a message whose copy could not be allocated; never freed.
char out_of_memory_text[] = "Out of memory!";

} // namespace

void* Exception::operator new(std::size_t size)
{
    return ::operator new(size);
}

void Exception::operator delete(void* object)
{
    ::operator delete(object);
}

Exception::Exception(const char* text)
    : message(copy_text(text ? text : "(null)"))
{
    if (!message)
        message = out_of_memory_text;
}

Exception::Exception(const char* where, const char* what)
    : message(nullptr)
{
    if (!where)
        where = "(null)";
    if (!what)
        what = "(null)";
    size_t where_length = std::strlen(where);
    size_t what_length = std::strlen(what);
    char* text = static_cast<char*>(std::malloc(where_length + what_length + 3));
    if (!text)
        throw new FatalException("Out of memory");
    std::memcpy(text, where, where_length);
    std::memcpy(text + where_length, ": ", 2);
    std::memcpy(text + where_length + 2, what, what_length + 1);
    message = text;
}

Exception::~Exception()
{
    if (message != out_of_memory_text)
        std::free(message);
}
