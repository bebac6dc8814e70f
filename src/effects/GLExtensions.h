#ifndef DEMO_GLEXTENSIONS_H
#define DEMO_GLEXTENSIONS_H

// Optional OpenGL extensions: whether the current context offers one, and
// where its functions are. Nothing is cached; every call asks GL again.

using GLProc = void (*)();

// True when name is a whole word of GL_EXTENSIONS. Draw-range elements are
// refused on a vendor string that is missing or names "ATI ".
bool has_extension(const char* name);

// The function's address, also found without a trailing "EXT" or "ARB";
// throws a FatalException "<name>: Not found in OpenGL libraries!" otherwise.
GLProc get_proc(const char* name);

// Where the two functions get their facts. The program uses GL and the
// platform's lookup; tests put their own strings and lookup in place.
struct GLExtensionSource {
    const char* (*extensions)();
    const char* (*vendor)();
    GLProc (*lookup)(const char* name);
};

// Null restores the real source. Returns the one in use before.
const GLExtensionSource* set_gl_extension_source(const GLExtensionSource* source);

// The platform's GL function lookup (glXGetProcAddressARB, wglGetProcAddress):
// null for a name it cannot resolve. Defined by the platform library.
GLProc platform_gl_proc_address(const char* name);

#endif
