/*
 * Starts a program with fork and execve, with its standard error redirected into a non-blocking
 * pipe that the parent reads in pieces, stamping each piece with the time it arrived. The
 * constructor builds the argument and environment strings before forking, so the child only takes
 * pointers into its own copy of them. running reaps the child without blocking and keeps its exit
 * status. wait polls the child and drains the pipe until a deadline. The destructor kills a child
 * that was never reaped. arrival_of maps an offset in the collected text back to the read that
 * delivered it.
 */
#include "ProgramRun.h"

#include "SoundRecording.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#ifdef DEMO_TEST_SANITIZED
namespace {

// Keeps the GL driver loaded in the player until its leak check has run,
// and lets the sanitizer runtime accept the preloaded library.
void add_sanitizer_environment(std::vector<std::string>& env)
{
    // The module path goes first and any inherited value is appended after it. Matched entries are
    // cleared rather than erased, and the child leaves empty entries out of envp.
    std::string preload = std::string("LD_PRELOAD=") + KEEP_MODULES_PATH;
    std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0";
    for (std::string& e : env) {
        if (e.compare(0, 11, "LD_PRELOAD=") == 0) {
            preload += ":" + e.substr(11);
            e.clear();
        } else if (e.compare(0, 13, "ASAN_OPTIONS=") == 0) {
            asan += ":" + e.substr(13);
            e.clear();
        }
    }
    env.push_back(preload);
    env.push_back(asan);
}

} // namespace
#endif

std::string player_path()
{
    return DEMOPLAYER_PATH;
}

// The temporary path string lives until the delegated constructor returns, and that constructor
// copies it into texts.
ProgramRun::ProgramRun(const std::vector<std::string>& args, const std::vector<std::string>& extra_env)
    : ProgramRun(player_path().c_str(), args, extra_env)
{
}

ProgramRun::ProgramRun(const char* program, const std::vector<std::string>& args,
                       const std::vector<std::string>& extra_env)
    : pid(-1), error_pipe(-1), status(-1), finished(false)
{
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    std::vector<std::string> texts;
    texts.push_back(program);
    texts.insert(texts.end(), args.begin(), args.end());
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        // The name keeps its '=', so an extra "DISPLAY=:1" replaces "DISPLAY=:0" but not
        // "DISPLAYX=1". An entry without '=' gives npos + 1 = 0, an empty name that every extra
        // entry matches, so that entry is dropped whenever extra_env is non-empty.
        std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string& extra : extra_env)
            replaced = replaced || extra.compare(0, name.size(), name) == 0;
        if (!replaced)
            env.push_back(entry);
    }
    env.insert(env.end(), extra_env.begin(), extra_env.end());
#ifdef DEMO_TEST_SANITIZED
    add_sanitizer_environment(env);
#endif

    pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Only the duplicate on descriptor 2 stays open in the child.
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> argv, envp;
        for (std::string& t : texts)
            argv.push_back(&t[0]);
        argv.push_back(nullptr);
        for (std::string& e : env) {
            if (!e.empty())
                envp.push_back(&e[0]);
        }
        envp.push_back(nullptr);
        execve(argv[0], argv.data(), envp.data());
        // This line is reached only if execve fails; _exit skips the atexit handlers and stream
        // flushes inherited from the parent.
        _exit(127);
    }
    // Without closing the parent's write end, reads would never see end of file.
    close(fds[1]);
    error_pipe = fds[0];
    // Non-blocking, so the read loop in drain ends once the pipe is empty instead of waiting for
    // more output.
    fcntl(error_pipe, F_SETFL, O_NONBLOCK);
}

ProgramRun::~ProgramRun()
{
    if (!finished && pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (error_pipe >= 0)
        close(error_pipe);
}

void ProgramRun::drain(int timeout_ms)
{
    pollfd p = { error_pipe, POLLIN, 0 };
    if (poll(&p, 1, timeout_ms) <= 0)
        return;
    char buffer[4096];
    ssize_t n;
    size_t before = errors.size();
    while ((n = read(error_pipe, buffer, sizeof buffer)) > 0)
        errors.append(buffer, size_t(n));
    // A wakeup that reads nothing, as at end of file, adds no arrival.
    if (errors.size() == before)
        return;
    // On the recorder's clock, so that reports and sound can be compared.
    arrivals.push_back({ errors.size(), monotonic_seconds() });
}

double ProgramRun::arrival_of(size_t offset) const
{
    for (const Arrival& arrival : arrivals) {
        // Ends only grow, so the first arrival ending past the offset is the read that delivered
        // that byte. With reads ending at 40 and 90, offset 40 maps to the second one. An offset
        // past every read gets the last time, and no reads give 0.
        if (arrival.end > offset)
            return arrival.seconds;
    }
    return arrivals.empty() ? 0 : arrivals.back().seconds;
}

bool ProgramRun::running()
{
    if (finished)
        return false;
    int raw = 0;
    pid_t done = waitpid(pid, &raw, WNOHANG);
    // 0 means the child has not changed state; an error of -1 is also reported as running.
    if (done != pid)
        return true;
    finished = true;
    // A death by signal gives -1, the same as a timeout.
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return false;
}

int ProgramRun::wait(double timeout_seconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
    while (running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            finished = true;
            status = -1;
            break;
        }
        // Polling for up to 50 ms both paces the loop and keeps the pipe from filling, which would
        // block the child's writes.
        drain(50);
    }
    // This catches output written just before the exit.
    drain(0);
    return status;
}

const std::string& ProgramRun::error_output()
{
    drain(0);
    return errors;
}
