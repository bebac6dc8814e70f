/*
 * Starts the Windows demo program through the loader in WINELOADER, and ends Wine's processes by
 * running WINESERVER with -k and waiting for it.
 */
#include "WineRun.h"

#include <cstdlib>

void end_wine()
{
    const char* server = std::getenv("WINESERVER");
    if (!server)
        return;
    ProgramRun kill(server, { "-k" });
    kill.wait(20);
}

std::unique_ptr<ProgramRun> start_windows_program(const std::vector<std::string>& args,
                                                  const std::vector<std::string>& env)
{
    // The program comes first, so the loader is given the caller's arguments after it.
    std::vector<std::string> line = { DEMO_WIN32_PROGRAM };
    line.insert(line.end(), args.begin(), args.end());
    return std::make_unique<ProgramRun>(std::getenv("WINELOADER"), line, env);
}
