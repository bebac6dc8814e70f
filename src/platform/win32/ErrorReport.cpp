#include "ErrorReport.h"

#include <windows.h>

void report_unhandled(const char* message)
{
    MessageBoxA(nullptr, message, "Unhandled exception!", MB_OK);
}
