// Faults a test can switch on per path of the service, to see how the SDK copes with a service that
// is slow, answers garbage, fails, or hangs up.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace sandbox {

struct Fault
{
    enum class Kind
    {
        None,
        Slow,           // the normal reply, after delayMs
        NonJson,        // HTTP 200 with an HTML body
        HttpErrorJson,  // status with a JSON envelope {"success":false,"msg":...}
        HttpErrorPlain, // status with a plain-text body
        Drop,           // the connection is shut down without a byte of reply
        Reply,          // HTTP 200 with the JSON body the test gave (empty from the command line)
    };
    Kind kind = Kind::None;
    int delayMs = 0;
    int status = 500;
    int times = -1;   // how many requests it hits; -1 for all of them
    std::string body; // the reply of a Reply fault
};

// "slow:3000", "nonjson", "http-error-json:502", "http-error:500", "drop", "reply", "none"; an optional
// "*N" suffix limits the fault to the next N requests ("drop*1").
std::optional<Fault> parseFault(const std::string& text, std::string* error = nullptr);
// A decimal of at most nine digits, no sign: the numbers of options and fault texts.
bool parseCount(const std::string& text, int& out);
std::string faultName(Fault::Kind kind);

// Thread-safe table of faults by route name ("oauth2/login", "vqlogin/images/pc_logo.png", ...).
class FaultTable
{
public:
    void set(const std::string& route, const Fault& fault);
    void clear();
    // The fault for one request to `route`, counting it against `times`.
    Fault take(const std::string& route);
    std::map<std::string, Fault> snapshot() const;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, Fault> m_faults;
};

} // namespace sandbox
