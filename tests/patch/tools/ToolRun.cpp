/*
 * Helpers that run patchtool and a Python checker through the shell and collect what they print.
 * Each argument is single-quoted, so spaces and shell characters reach the program unchanged.
 */
#include "tests/patch/tools/ToolRun.h"

#include <cstdio>
#include <sys/wait.h>

std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

ToolRun runCommand(const std::string& command)
{
    ToolRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.output.append(buffer, n);
    const int status = ::pclose(pipe);
    // A child killed by a signal reports -1, the same as a failed popen.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

ToolRun runTool(const std::vector<std::string>& arguments)
{
    std::string command = quoted(PATCHTOOL_PATH);
    for (const std::string& argument : arguments)
        command += " " + quoted(argument);
    return runCommand(command + " 2>/dev/null");
}

ToolRun checkZipRecords(const std::string& archive)
{
    return runCommand("python3 " + quoted(ZIP_RECORDS_CHECKER) + " " + quoted(archive) + " 2>&1");
}
