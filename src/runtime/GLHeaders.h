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

// OpenGL 1.2; the Windows headers stop at 1.1.
#ifndef GL_CLAMP_TO_EDGE
#define GL_CLAMP_TO_EDGE 0x812F
#endif

#endif
