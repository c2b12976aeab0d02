// Runs one of our programs the way a player or a script would: in a given folder, with extra
// environment variables, and waits for it with a deadline.
#pragma once

#include <map>
#include <string>
#include <vector>

struct ChildResult
{
    bool exited = false; // false: killed at the deadline or by a signal
    int exitCode = -1;
};

ChildResult runChild(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& workingDirectory,
                     const std::map<std::string, std::string>& environment, int timeoutMs = 30000,
                     int terminateAfterMs = -1);
// terminateAfterMs >= 0: the child is sent SIGTERM (a polite request to end) after that long.
