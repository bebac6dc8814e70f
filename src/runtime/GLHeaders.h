#ifndef DEMO_GLHEADERS_H
#define DEMO_GLHEADERS_H

// OpenGL and GLU for the shared code. The Windows headers of GL need the
// calling-convention macros that windows.h would otherwise define.
#ifdef DEMO_WIN32
#ifndef APIENTRY
#define APIENTRY __stdcall
#endif
#ifndef WINGDIAPI
#define WINGDIAPI __declspec(dllimport)
#endif
#ifndef CALLBACK
#define CALLBACK __stdcall
#endif
#endif

#include <GL/gl.h>
#include <GL/glu.h>

#endif
