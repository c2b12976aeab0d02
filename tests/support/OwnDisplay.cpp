/*
 * Re-executes the test program under xvfb-run with the same arguments, unless it is only listing
 * tests or the marker variable is already set. Setting the marker before the exec makes the
 * restarted program return here and run its tests.
 */
#include "tests/support/OwnDisplay.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

void runOnOwnDisplay(int argc, char** argv, const char* marker, const char* screen)
{
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strstr(argv[i], "--gtest_list_tests") != nullptr;
    if (listing || std::getenv(marker))
        return;
    ::setenv(marker, "1", 1);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string server = std::string("-screen 0 ") + screen + " -dpi 96";
    std::vector<char*> command{const_cast<char*>("xvfb-run"), const_cast<char*>("-a"),
                               const_cast<char*>("-s"), const_cast<char*>(server.c_str()),
                               const_cast<char*>(self.c_str())};
    for (int i = 1; i < argc; ++i)
        command.push_back(argv[i]);
    command.push_back(nullptr);
    ::execvp(command[0], command.data());
    std::perror("xvfb-run");
    std::exit(1);
}
