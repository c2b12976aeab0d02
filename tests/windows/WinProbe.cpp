// Stand-in program for the Windows tests: appends what it was started with to "probe-runs.txt"
// in its working folder as "tag|flags|show|command line", where tag is the text after
// the last "TAG:" in its own executable (tests append one to tell copies apart; Windows ignores
// bytes after the image). "sleep=N" in its command line keeps it running N ms, so its
// executable stays in use.
#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

int main()
{
    STARTUPINFOA startup;
    ::GetStartupInfoA(&startup);
    const std::string commandLine = ::GetCommandLineA();

    char self[MAX_PATH];
    const DWORD n = ::GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::ifstream image(std::string(self, n), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(image)), std::istreambuf_iterator<char>());
    const std::string marker = std::string("TA") + "G:"; // split: the literal must not match itself
    std::string tag = "untagged";
    const size_t at = bytes.rfind(marker);
    if (at != std::string::npos) {
        const size_t begin = at + marker.size();
        tag = bytes.substr(begin, bytes.find('\n', begin) - begin);
    }
    {
        std::ofstream out("probe-runs.txt", std::ios::app | std::ios::binary);
        out << tag << '|' << startup.dwFlags << '|' << startup.wShowWindow << '|' << commandLine << '\n';
    }
    const size_t sleepAt = commandLine.find("sleep=");
    if (sleepAt != std::string::npos)
        ::Sleep(static_cast<DWORD>(std::atoi(commandLine.c_str() + sleepAt + 6)));
    return 0;
}
