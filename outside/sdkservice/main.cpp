// sdk-sandbox: runs the SDK web service sandbox until SIGINT or SIGTERM.
#include "outside/sdkservice/SandboxLog.h"
#include "outside/sdkservice/SandboxOptions.h"
#include "outside/sdkservice/SandboxService.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <thread>

int main(int argc, char** argv)
{
    // Qt is used for images and JSON only; the application object makes its image plug-ins and
    // text codecs behave as in any Qt program.
    QCoreApplication app(argc, argv);

    std::vector<std::string> args(argv + 1, argv + argc);
    const sandbox::ParsedOptions parsed = sandbox::parseSandboxOptions(args);
    if (!parsed.options) {
        std::fprintf(parsed.help ? stdout : stderr, "%s\n", parsed.message.c_str());
        if (!parsed.help)
            std::fprintf(stderr, "Try --help.\n");
        return parsed.help ? 0 : 2;
    }

    // A dropped-connection fault leaves the server writing to a closed socket.
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    sandbox::SandboxLog log(parsed.options->logFile);
    sandbox::SandboxService service(*parsed.options, log);
    std::string error;
    const int port = service.bind(error);
    if (port < 0) {
        std::fprintf(stderr, "sdk-sandbox: %s\n", error.c_str());
        return 1;
    }
    // First line of standard output: the port, for scripts and test fixtures.
    std::printf("%d\n", port);
    std::fflush(stdout);

    std::thread stopper([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        log.line("stopping");
        service.stop();
        // The listener is closed; worker threads parked on keep-alive connections would hold
        // the exit for seconds, and nothing is left to save.
        std::fflush(nullptr);
        std::_Exit(0);
    });
    stopper.detach();
    service.run();
    // Keep-alive connections may hold worker threads for a while; nothing is left to save.
    std::fflush(nullptr);
    std::_Exit(0);
}
