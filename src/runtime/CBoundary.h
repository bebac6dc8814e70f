#ifndef DEMO_CBOUNDARY_H
#define DEMO_CBOUNDARY_H

#include <exception>
#include <utility>

// Keeps exceptions out of C library frames. A callback that the library
// calls runs its C++ body through guard(); an exception is stored instead
// of unwinding through the library, the callback tells the library to stop,
// and once the library call has returned, rethrow() throws the very same
// object again (its pointer type preserved, so catch sites still match).
class CBoundary {
public:
    // Runs body; returns false when it threw (or when an earlier body did).
    template <typename Body>
    bool guard(Body&& body) noexcept
    {
        if (pending)
            return false;
        try {
            std::forward<Body>(body)();
            return true;
        } catch (...) {
            pending = std::current_exception();
            return false;
        }
    }

    bool failed() const { return static_cast<bool>(pending); }

    // Throws the stored exception, if any, and forgets it.
    void rethrow()
    {
        if (!pending)
            return;
        std::exception_ptr stored = pending;
        pending = nullptr;
        std::rethrow_exception(stored);
    }

private:
    std::exception_ptr pending;
};

#endif
