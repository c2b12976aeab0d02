#include "outside/sdkservice/SandboxLog.h"

#include <ctime>
#include <sys/time.h>

namespace sandbox {

SandboxLog::SandboxLog(const std::string& file)
{
    if (!file.empty()) {
        if (FILE* out = std::fopen(file.c_str(), "a")) {
            m_out = out;
            m_owned = true;
        }
    }
}

SandboxLog::~SandboxLog()
{
    if (m_owned)
        std::fclose(m_out);
}

void SandboxLog::line(const std::string& text)
{
    timeval now{};
    gettimeofday(&now, nullptr);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
    std::lock_guard<std::mutex> lock(m_mutex);
    std::fprintf(m_out, "%s.%03ld %s\n", stamp, static_cast<long>(now.tv_usec / 1000), text.c_str());
    std::fflush(m_out);
}

bool SandboxLog::isSecretField(const std::string& name)
{
    return name == "password" || name == "newpwd" || name == "newpwd2" || name == "access_token";
}

std::string SandboxLog::describeFields(const FieldMap& fields)
{
    std::string out;
    for (const auto& [name, value] : fields) {
        if (!out.empty())
            out += ' ';
        out += name + '=' + (isSecretField(name) && !value.empty() ? std::string("******") : value);
    }
    return out;
}

} // namespace sandbox
