// Command-line settings of the SDK web service sandbox.
#pragma once

#include "outside/sdkservice/FaultModes.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sandbox {

struct SeedAccount
{
    std::string username;
    std::string password; // as the player types it; the sandbox keeps only a salted hash of its MD5
    std::string phone;
    std::string email;
};

struct PayWayOption
{
    int id = 0;
    std::string name;
};

struct SandboxOptions
{
    std::string host = "127.0.0.1";
    int port = 8443;
    std::string certFile;
    std::string keyFile;
    std::string appId = "1001";
    std::string appSecret = "sandbox-secret";
    std::string dbFile = "sdk-sandbox.db";
    bool demo = false;
    int demoPayDelayMs = 5000;
    bool captchaRequired = true;
    bool strictFields = true;
    bool testEndpoints = true;
    int tokenLifetimeSec = 24 * 3600;
    std::vector<PayWayOption> payWays;
    std::vector<SeedAccount> seedAccounts;
    std::vector<std::pair<std::string, Fault>> faults;
    std::string logFile; // empty: standard error

    bool tls() const { return !certFile.empty(); }
};

struct ParsedOptions
{
    std::optional<SandboxOptions> options; // empty on error or --help
    std::string message;                   // error text, or the usage text for --help
    bool help = false;
};

ParsedOptions parseSandboxOptions(const std::vector<std::string>& args);
std::string sandboxUsage();

} // namespace sandbox
