// The SDK web service sandbox: every path the SDK posts to, the publisher pictures, the forum page,
// QR-code images of orders, and the test-only endpoints under /__sandbox/.
#pragma once

#include "outside/sdkservice/SandboxOptions.h"

#include <memory>
#include <string>

namespace sandbox {

class SandboxLog;

class SandboxService
{
public:
    SandboxService(const SandboxOptions& options, SandboxLog& log);
    ~SandboxService();
    SandboxService(const SandboxService&) = delete;
    SandboxService& operator=(const SandboxService&) = delete;

    // Opens the database, loads the certificate and binds the port; returns the bound port, or -1
    // with `error` set.
    int bind(std::string& error);
    // Serves until stop(); blocks.
    void run();
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace sandbox
