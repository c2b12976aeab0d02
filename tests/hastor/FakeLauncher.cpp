// Stands in for the launcher in the helper's tests. It appends "<tag> args=<n>" to
// "launcher-runs.txt" in the working folder, where <tag> is the text after the last "TAG:" in
// its own executable (tests append one to tell copies apart; ELF ignores trailing bytes), then
// stays running for the milliseconds given as its first argument, so its executable is busy.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

int main(int argc, char** argv)
{
    std::ifstream self("/proc/self/exe", std::ios::binary);
    const std::string image((std::istreambuf_iterator<char>(self)), std::istreambuf_iterator<char>());
    std::string tag = "untagged";
    // The marker is split so the literal itself never matches.
    const std::string marker = std::string("TA") + "G:";
    const size_t at = image.rfind(marker);
    if (at != std::string::npos) {
        const size_t begin = at + marker.size();
        const size_t end = image.find('\n', begin);
        tag = image.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    }
    {
        std::ofstream log("launcher-runs.txt", std::ios::app);
        log << tag << " args=" << (argc - 1) << '\n';
    }
    if (argc > 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[1])));
    return 0;
}
