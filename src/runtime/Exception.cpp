/*
 * Tracks every heap exception object so that all of them can be freed together. The class operator
 * new puts a small link header in front of each object and pushes it onto a doubly linked list,
 * operator delete unlinks it, and release_all deletes list heads until the list is empty. Messages
 * are heap copies, except for a fixed out-of-memory text that the destructor leaves alone.
 */
#include "Exception.h"

#include "Text.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

// Stands in for a message whose copy could not be allocated; never freed.
char out_of_memory_text[] = "Out of memory!";

// Every heap exception object sits behind one of these, in a list of the
// live ones, so that release_all can find them.
struct alignas(std::max_align_t) LiveLink {
    LiveLink* previous;
    LiveLink* next;
};

LiveLink* live_exceptions = nullptr;

void* object_of(LiveLink* link)
{
    return link + 1;
}

LiveLink* link_of(void* object)
{
    return static_cast<LiveLink*>(object) - 1;
}

} // namespace

void* Exception::operator new(std::size_t size)
{
    // One block holds the header and then the object. The alignas on the header keeps the object
    // aligned for any type, and link_of steps back from the object to find the header.
    LiveLink* link = static_cast<LiveLink*>(::operator new(sizeof(LiveLink) + size));
    link->previous = nullptr;
    link->next = live_exceptions;
    if (live_exceptions)
        live_exceptions->previous = link;
    live_exceptions = link;
    return object_of(link);
}

void Exception::operator delete(void* object)
{
    if (!object)
        return;
    LiveLink* link = link_of(object);
    if (link->previous)
        link->previous->next = link->next;
    else
        live_exceptions = link->next;
    if (link->next)
        link->next->previous = link->previous;
    ::operator delete(link);
}

int Exception::release_all()
{
    int count = 0;
    // Each delete unlinks the current head, so live_exceptions moves on by itself until it is
    // null.
    for (; live_exceptions; ++count)
        delete static_cast<Exception*>(object_of(live_exceptions));
    return count;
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
    // The three extra bytes hold ": " and the terminator, so "layer" and "bad" become "layer:
    // bad".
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
