#pragma once
// A child process of a test (kivd, HAProxy): started with its output in files, stopped with
// SIGTERM and, when it does not end within a deadline, SIGKILL, so that a test fails instead of
// hanging. Plain C++: the GTest suites of kivd use it as well as the Qt tests.

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

class KIVChildProcess {
public:
    KIVChildProcess() = default;
    ~KIVChildProcess() { stop(); }
    KIVChildProcess(const KIVChildProcess&) = delete;
    KIVChildProcess& operator=(const KIVChildProcess&) = delete;

    // Starts arguments[0] with the rest as its arguments and `environment` ("NAME=value") on top
    // of this process's; standard output goes to `out`, standard error to `err` (to `out` when
    // empty). Throws std::runtime_error when it cannot be started.
    void start(const std::vector<std::string>& arguments, const std::filesystem::path& out,
               const std::filesystem::path& err = {}, const std::vector<std::string>& environment = {});

    // Sends SIGTERM and returns the exit status: 128 + the signal when a signal ended it, -2 when
    // it had to be killed, -1 when nothing was running.
    int stop(std::chrono::milliseconds deadline = std::chrono::seconds(30));
    // Sends SIGKILL, as a crash would end it: no signal handler, no clean shutdown. Returns as stop().
    int kill();

    // Whether it has ended (it is then reaped, and pid() is -1).
    bool exited();
    bool running() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};
