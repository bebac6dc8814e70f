#ifndef TEST_WINERUN_H
#define TEST_WINERUN_H

#include "ProgramRun.h"

#include <memory>
#include <string>
#include <vector>

// demoplayer-win32.exe under the Wine that scripts/test-win32.sh prepared
// (WINELOADER, WINESERVER, WINEPREFIX), in the current directory.
std::unique_ptr<ProgramRun> start_windows_program(const std::vector<std::string>& args,
                                                  const std::vector<std::string>& env = {});

// Wine's own processes for the test prefix (the desktop process among
// them) belong to the display they were started on: end them after each
// run, so that the next run starts afresh on its own display.
void end_wine();

#endif
