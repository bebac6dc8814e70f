#include "GLExtensions.h"

#include <windows.h>

#include <cstdint>

GLProc platform_gl_proc_address(const char* name)
{
    PROC address = wglGetProcAddress(name);
    // Some drivers answer an unknown name with a small number or -1.
    std::intptr_t value = reinterpret_cast<std::intptr_t>(address);
    if (value == 0 || value == 1 || value == 2 || value == 3 || value == -1)
        return nullptr;
    return reinterpret_cast<GLProc>(address);
}
