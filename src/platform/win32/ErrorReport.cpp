#include "ErrorReport.h"

#include <windows.h>

void report_unhandled(const char* message)
{
    // A quit message still queued (the viewer quit a frame before the
    // failure) would end the box's own message loop the moment it opens.
    MSG pending;
    while (PeekMessageA(&pending, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    MessageBoxA(nullptr, message, "Unhandled exception!", MB_OK);
}
