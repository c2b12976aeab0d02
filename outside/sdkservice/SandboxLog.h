// The sandbox's log: one timestamped line per event, to standard error or a file. Sent SMS and
// e-mail codes are written here on purpose (that is how the sandbox "delivers" them); passwords,
// new passwords, access tokens and the signing secret never are.
#pragma once

#include "outside/sdkservice/RequestSigning.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace sandbox {

class SandboxLog
{
public:
    explicit SandboxLog(const std::string& file = {});
    ~SandboxLog();
    SandboxLog(const SandboxLog&) = delete;
    SandboxLog& operator=(const SandboxLog&) = delete;

    void line(const std::string& text);

    // name=value pairs with the secret-bearing fields masked.
    static std::string describeFields(const FieldMap& fields);
    static bool isSecretField(const std::string& name);

private:
    std::mutex m_mutex;
    FILE* m_out = stderr;
    bool m_owned = false;
};

} // namespace sandbox
