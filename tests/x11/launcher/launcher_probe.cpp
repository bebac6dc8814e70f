// Builds a Launcher in a process of its own, so that the dynamic loader
// sees the LD_LIBRARY_PATH the test gives it. Prints "loaded" or the
// constructor's exception, then each GTK library still loaded afterwards.

#include "Exception.h"
#include "Launcher.h"

#include <dlfcn.h>

#include <cstdio>

namespace {

// Made once and never deleted, as in the program.
Launcher* launcher = nullptr;

void print_if_loaded(const char* name)
{
    void* handle = dlopen(name, RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return;
    std::printf("%s stays loaded\n", name);
    dlclose(handle);
}

} // namespace

int main()
{
    try {
        launcher = new Launcher;
        std::printf("loaded\n");
    } catch (NonFatalException* e) {
        std::printf("NonFatalException: %s\n", e->get_message());
    } catch (Exception* e) {
        std::printf("Exception: %s\n", e->get_message());
    }
    print_if_loaded("libgdk-1.2.so.0");
    print_if_loaded("libgtk-1.2.so.0");
    return 0;
}
