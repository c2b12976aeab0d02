/*
 * Implements the sandbox log: one FILE guarded by a mutex, which is standard error unless the
 * given file opens for appending. Alongside it are static helpers that turn request fields into
 * name=value text with secret and personal values masked. line stamps each entry with the local
 * time to the millisecond and flushes straight away, so the entry is written out before line
 * returns. The masking helpers keep no state and need no instance.
 */
#include "outside/sdkservice/SandboxLog.h"

#include <ctime>
#include <sys/time.h>

namespace sandbox {

SandboxLog::SandboxLog(const std::string& file)
{
    if (!file.empty()) {
        // If the file cannot be opened, the log quietly stays on standard error. m_owned is set
        // only on success, so the destructor never closes stderr.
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
    // localtime_r fills the caller's struct. The stamp is built before the lock is taken, so only
    // the write itself is serialised.
    localtime_r(&now.tv_sec, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
    std::lock_guard<std::mutex> lock(m_mutex);
    // Milliseconds come from the microseconds: 123456 becomes "123", and %03ld pads 7000 to "007".
    std::fprintf(m_out, "%s.%03ld %s\n", stamp, static_cast<long>(now.tv_usec / 1000), text.c_str());
    std::fflush(m_out);
}

bool SandboxLog::isSecretField(const std::string& name)
{
    return name == "password" || name == "newpwd" || name == "newpwd2" || name == "access_token";
}

namespace {

// Digits only, an international '+' in front allowed, at least seven digits.
bool isPhoneLike(const std::string& text)
{
    // from is 0 or 1 and never exceeds the size, so the subtraction cannot wrap. "" and "+" both
    // give 0 digits, and "+1234567" gives exactly 7.
    const size_t from = !text.empty() && text[0] == '+' ? 1 : 0;
    if (text.size() - from < 7)
        return false;
    for (size_t i = from; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

// A user name with a phone number inside ("m13912345678", which a phone login makes when the
// number is taken as a name): every run of seven or more digits keeps only its last four.
std::string maskedDigitRuns(const std::string& text, const std::string& mask)
{
    std::string out;
    size_t i = 0;
    // Each pass takes one run of digits (possibly empty) and the single character after it. For
    // "m13912345678": the first run is empty, so "m" is copied. Then the 11-digit run becomes
    // "******5678", giving "m******5678".
    while (i < text.size()) {
        size_t end = i;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            ++end;
        if (end - i >= 7)
            out += mask + text.substr(end - 4, 4);
        else
            out += text.substr(i, end - i);
        if (end < text.size())
            out += text[end];
        // Stepping one past end skips the non-digit already copied above; at the end of the text
        // this leaves the loop.
        i = end + 1;
    }
    return out;
}

} // namespace

std::string SandboxLog::maskedValue(const std::string& name, const std::string& value)
{
    static const std::string mask = "******";
    // Empty values come back unchanged before any rule applies, so an empty field is not shown as
    // if it were masked.
    if (value.empty())
        return value;
    if (isSecretField(name) || name == "identity" || name == "name" || name == "real_name" ||
        name == "email" || name == "verify_code" || name == "code")
        return mask;
    // A user name made only of digits, with an optional leading '+', is masked like a phone number
    // rather than run by run.
    if (name == "phone" || name == "mobile" || (name == "username" && isPhoneLike(value)))
        return value.size() > 4 ? mask + value.substr(value.size() - 4) : mask;
    if (name == "username")
        return maskedDigitRuns(value, mask);
    return value;
}

std::string SandboxLog::describeFields(const FieldMap& fields)
{
    std::string out;
    // Pairs are joined by single spaces in the map's iteration order, and every value goes through
    // maskedValue.
    for (const auto& [name, value] : fields) {
        if (!out.empty())
            out += ' ';
        out += name + '=' + maskedValue(name, value);
    }
    return out;
}

} // namespace sandbox
