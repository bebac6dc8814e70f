#ifndef DEMO_EXCEPTION_H
#define DEMO_EXCEPTION_H

#include <cstddef>

// Errors are thrown as pointers to heap objects and caught by pointer type:
//   throw new FatalException("demo.dat is truncated");
// Nobody deletes a caught exception; it lives to the end of the process.
class Exception {
public:
    explicit Exception(const char* text);
    Exception(const char* where, const char* what);
    ~Exception();

    const char* get_message() const { return message; }

    // Thrown objects are never freed; allocating them here gives leak
    // checkers one name to recognise them by.
    static void* operator new(std::size_t size);
    static void operator delete(void* object);

    // Deletes every exception object still alive. The program never calls
    // it; long test runs (fuzzing) do, so that the objects a catcher
    // replaced do not pile up or hide real leaks. Returns how many.
    static int release_all();

    char* message;

private:
    Exception(const Exception&) = delete;
    Exception& operator=(const Exception&) = delete;
};

class FatalException : public Exception {
public:
    explicit FatalException(const char* text) : Exception(text) {}
    FatalException(const char* where, const char* what) : Exception(where, what) {}
};

class NonFatalException : public Exception {
public:
    explicit NonFatalException(const char* text) : Exception(text) {}
    NonFatalException(const char* where, const char* what) : Exception(where, what) {}
};

class ValueNotSpecifiedException : public FatalException {
public:
    explicit ValueNotSpecifiedException(const char* text) : FatalException(text) {}
    ValueNotSpecifiedException(const char* where, const char* what) : FatalException(where, what) {}
};

class FileNotFoundException : public NonFatalException {
public:
    explicit FileNotFoundException(const char* text) : NonFatalException(text) {}
    FileNotFoundException(const char* where, const char* what) : NonFatalException(where, what) {}
};

#endif
