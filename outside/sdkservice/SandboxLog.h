// The sandbox's log: one timestamped line per event, to standard error or a file. Sent SMS and
// e-mail codes are written here on purpose (that is how the sandbox "delivers" them, to the last
// four digits of the phone or to a masked address); passwords, new passwords, access tokens and
// the signing secret never are, nor are the personal data players type: identity-card numbers,
// legal names, phone numbers (the last four digits stay), e-mail addresses and the codes sent
// back.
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

    // name=value pairs with secret and personal values masked (maskedValue); the signature is not
    // among the fields.
    static std::string describeFields(const FieldMap& fields);
    static bool isSecretField(const std::string& name);
    // What the log shows for the value of a field: the value, or "******" (secrets, identity
    // number, name, e-mail, codes), or "******" and the last four characters (a phone number, also
    // as a user name, which a phone login makes of it; inside a user name, every run of seven or
    // more digits). Empty values stay empty.
    static std::string maskedValue(const std::string& name, const std::string& value);

private:
    std::mutex m_mutex;
    FILE* m_out = stderr;
    bool m_owned = false;
};

} // namespace sandbox
