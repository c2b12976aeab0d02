// patchtool extract ARCHIVE FOLDER [--workers N] [--no-flush]
// patchtool fetch URL FILE [--ca FILE]
//
// Runs one launcher step exactly as the launcher does and writes the launcher's log lines to
// standard output; the exit status is 0 only when the step succeeded.
#include "patch/ExtractPatch.h"
#include "patch/HttpClient.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {
int usage()
{
    std::fprintf(stderr, "usage: patchtool extract ARCHIVE FOLDER [--workers N] [--no-flush]\n"
                         "       patchtool fetch URL FILE [--ca FILE]\n");
    return 2;
}

void out(const char* text)
{
    std::fputs(text, stdout);
}

int extract(std::vector<std::string> args)
{
    ExtractOptions options;
    // --no-flush leaves the files to the system's write-back, as unzip does: for measuring what
    // the launcher's flush costs, never for a player's installation.
    const auto noFlush = std::find(args.begin(), args.end(), "--no-flush");
    if (noFlush != args.end()) {
        options.flush = false;
        args.erase(noFlush);
    }
    if (args.size() != 2 && !(args.size() == 4 && args[2] == "--workers"))
        return usage();
    options.log = out;
    std::string reason;
    options.failureReason = &reason;
    if (args.size() == 4)
        options.workers = static_cast<unsigned>(std::strtoul(args[3].c_str(), nullptr, 10));
    // Like unzip -d, the target folder is made when missing; the launcher's is always there.
    std::error_code ec;
    std::filesystem::create_directories(args[1], ec);
    const bool ok = ExtractPatch(args[0], args[1], options);
    std::fflush(stdout);
    if (!ok) {
        std::fprintf(stderr, "patchtool: extraction failed: %s\n", reason.c_str());
        return 1;
    }
    return 0;
}

int fetch(const std::vector<std::string>& args)
{
    if (args.size() != 2 && !(args.size() == 4 && args[2] == "--ca"))
        return usage();
    HttpRequest request(args[0]);
    request.outputFile = args[1];
    if (args.size() == 4)
        request.caFile = args[3];
    // The launcher's download always carries a progress function (it moves the bar).
    int64_t lastTotal = 0;
    request.progress = [&lastTotal](int64_t total, int64_t, int64_t, int64_t) {
        lastTotal = total;
        return true;
    };
    std::printf("\nDownload: %s\n", request.url.c_str());
    const HttpResponse response = PerformHttpRequest(request);
    std::printf("iclient status: %s\n", HttpResultName(response.result));
    const bool ok = response.result == HTTP_RESULT_SUCCESS && response.status == 200;
    if (ok) {
        std::printf("------ Headers ------------------------------\n");
        for (const auto& [name, value] : response.headers)
            std::printf("%s: %s\n", name.c_str(), value.c_str());
    }
    std::fflush(stdout);
    if (!ok) {
        std::fprintf(stderr, "patchtool: download failed: %s, status %s%s%s\n",
                     HttpResultName(response.result), HttpStatusText(response.status),
                     response.errorText.empty() ? "" : ": ", response.errorText.c_str());
        return 1;
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "extract")
        return extract(args);
    if (command == "fetch")
        return fetch(args);
    return usage();
}
