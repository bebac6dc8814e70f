/*
 * Resolves an OpenGL function by name through GLX's address lookup, for the extension loader.
 */
#include "GLExtensions.h"

#include <GL/glx.h>

GLProc platform_gl_proc_address(const char* name)
{
    return glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name));
}
