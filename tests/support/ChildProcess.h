// Runs one of our programs the way a player or a script would: in a given folder, with extra
// environment variables, and waits for it with a deadline.
#pragma once

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

struct ChildResult
{
    bool exited = false; // false: killed at the deadline or by a signal
    int exitCode = -1;
};

// A program started in the background; killed when the object goes and it still runs.
class RunningChild
{
public:
    RunningChild(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& workingDirectory, const std::map<std::string, std::string>& environment);
    ~RunningChild();
    RunningChild(const RunningChild&) = delete;
    RunningChild& operator=(const RunningChild&) = delete;

    pid_t pid() const { return m_pid; }
    bool running();
    // Waits up to `timeoutMs`; at the deadline the program is killed and the result says so.
    ChildResult wait(int timeoutMs);
    // Every thread's stack of the running program (gdb attached for a moment), for a failure
    // message when it does not end; empty when gdb cannot tell.
    std::string threadStacks() const;
    // A polite request to end (SIGTERM), or the hard way (SIGKILL).
    void terminate();
    void kill();

private:
    pid_t m_pid = -1;
    bool m_reaped = false;
    ChildResult m_result;
};

ChildResult runChild(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& workingDirectory,
                     const std::map<std::string, std::string>& environment, int timeoutMs = 30000,
                     int terminateAfterMs = -1);
// terminateAfterMs >= 0: the child is sent SIGTERM (a polite request to end) after that long.
