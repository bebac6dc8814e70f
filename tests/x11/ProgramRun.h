#ifndef TEST_PROGRAMRUN_H
#define TEST_PROGRAMRUN_H

#include <string>
#include <sys/types.h>
#include <vector>

// Runs the demo player as a child process in the current directory,
// collecting its standard error.
class ProgramRun {
public:
    // extra_env: "NAME=value" entries added to the environment.
    ProgramRun(const std::vector<std::string>& args, const std::vector<std::string>& extra_env = {});
    // Runs another program, with the same collection of standard error.
    // (So "ProgramRun({}, env)" would mean a null program: spell out the
    // empty argument list.)
    ProgramRun(const char* program, const std::vector<std::string>& args,
               const std::vector<std::string>& extra_env = {});
    ~ProgramRun();

    // Waits up to timeout seconds; returns the exit status, or -1 after a
    // timeout (the child is then killed) or a crash.
    int wait(double timeout_seconds);
    bool running();
    const std::string& error_output();

    // When the standard error up to the offset had arrived, on the
    // monotonic clock: as precise as the caller drains it (error_output).
    double arrival_of(size_t offset) const;

    pid_t pid;

private:
    void drain(int timeout_ms);

    // The size of the collected output after each read, and when.
    struct Arrival {
        size_t end;
        double seconds;
    };

    int error_pipe;
    std::string errors;
    std::vector<Arrival> arrivals;
    int status;
    bool finished;
};

// The path of the program under test.
std::string player_path();

#endif
