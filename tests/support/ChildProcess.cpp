/*
 * Starts a program in a forked child and tracks it from the parent. The constructor forks, and the
 * child enters the folder, sets the variables and execs while the parent keeps the pid. running()
 * polls without blocking and stores the exit in m_result once it reaps the child. wait() repeats
 * that poll until a deadline and then kills. terminate() and kill() signal only a pid not yet
 * reaped. runChild chains these with an optional SIGTERM before the final wait.
 */
#include "tests/support/ChildProcess.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

RunningChild::RunningChild(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& workingDirectory,
                           const std::map<std::string, std::string>& environment)
{
    // fork returns 0 in the child and the child's pid (or -1 on failure) in the parent, which
    // returns here; a pid() below zero therefore means nothing was started.
    m_pid = fork();
    if (m_pid != 0)
        return;
    // In the child, 126 reports a folder it could not enter and 127 an exec that failed; _exit
    // skips the atexit handlers and stdio flushes copied from the parent.
    if (chdir(workingDirectory.c_str()) != 0)
        _exit(126);
    for (const auto& [name, value] : environment)
        setenv(name.c_str(), value.c_str(), 1);
    // argv[0] is the program path itself, and argv points into args, which must stay alive until
    // execv; execv does not search PATH.
    std::vector<std::string> args = {program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
}

RunningChild::~RunningChild()
{
    if (running()) {
        kill();
        wait(5000);
    }
}

bool RunningChild::running()
{
    // A reaped pid no longer belongs to this child, so waitpid is not asked again and the stored
    // result stands.
    if (m_pid <= 0 || m_reaped)
        return false;
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child still runs, so anything but its pid counts
    // as running.
    if (waitpid(m_pid, &status, WNOHANG) != m_pid)
        return true;
    m_reaped = true;
    m_result.exited = WIFEXITED(status);
    // A child killed by a signal gets exited false and exitCode -1.
    m_result.exitCode = m_result.exited ? WEXITSTATUS(status) : -1;
    return false;
}

ChildResult RunningChild::wait(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (running()) {
        // At the deadline, SIGKILL and a blocking waitpid reap the child, and the result is reset
        // to its defaults (exited false, code -1).
        if (std::chrono::steady_clock::now() > deadline) {
            kill();
            int status = 0;
            waitpid(m_pid, &status, 0);
            m_reaped = true;
            m_result = ChildResult{};
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return m_result;
}

void RunningChild::terminate()
{
    if (m_pid > 0 && !m_reaped)
        ::kill(m_pid, SIGTERM);
}

void RunningChild::kill()
{
    if (m_pid > 0 && !m_reaped)
        ::kill(m_pid, SIGKILL);
}

ChildResult runChild(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& workingDirectory,
                     const std::map<std::string, std::string>& environment, int timeoutMs,
                     int terminateAfterMs)
{
    RunningChild child(program, arguments, workingDirectory, environment);
    // A failed fork gives the default result, as a killed child would.
    if (child.pid() < 0)
        return {};
    if (terminateAfterMs >= 0) {
        const auto polite = std::chrono::steady_clock::now() + std::chrono::milliseconds(terminateAfterMs);
        while (child.running() && std::chrono::steady_clock::now() < polite)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        child.terminate();
    }
    // After SIGTERM only the rest of the budget is waited: timeoutMs 30000 with terminateAfterMs
    // 2000 leaves 28000 ms before SIGKILL.
    return child.wait(terminateAfterMs >= 0 ? timeoutMs - terminateAfterMs : timeoutMs);
}

std::string RunningChild::threadStacks() const
{
    // gdb attaches in batch mode for at most 60 s and prints up to 25 frames per thread; stderr is
    // dropped, so a failed attach yields an empty string.
    const std::string command =
        "timeout 60 gdb -p " + std::to_string(m_pid) + " -batch -nx -ex 'thread apply all bt 25' 2>/dev/null";
    std::string stacks;
    if (FILE* gdb = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t read = 0;
        while ((read = fread(buffer, 1, sizeof buffer, gdb)) > 0)
            stacks.append(buffer, read);
        pclose(gdb);
    }
    return stacks;
}
