/*
 * Sets an environment variable for the object's lifetime; the destructor restores the value getenv
 * reported at construction, or removes the variable if there was none.
 */
#include "EnvOverride.h"

#include <cstdlib>

namespace {

// The Windows runtime has no setenv; "NAME=" removes the variable there.
void set_variable(const std::string& name, const char* value)
{
#ifdef _WIN32
    _putenv((name + "=" + (value ? value : "")).c_str());
#else
    if (value)
        setenv(name.c_str(), value, 1);
    else
        unsetenv(name.c_str());
#endif
}

} // namespace

EnvOverride::EnvOverride(const char* name, const char* value) : name(name)
{
    // The value is copied into previous, since setting the variable may change what this pointer
    // shows.
    const char* old = std::getenv(name);
    had_value = old != nullptr;
    if (old)
        previous = old;
    set_variable(this->name, value);
}

EnvOverride::~EnvOverride()
{
    set_variable(name, had_value ? previous.c_str() : nullptr);
}
