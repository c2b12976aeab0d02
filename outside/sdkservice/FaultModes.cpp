/*
 * Turns fault texts into Fault values and keeps them per route: parseFault reads a text such as
 * "drop*1", faultName gives back a kind's name, and FaultTable holds the active faults under one
 * mutex. A handler calls take once per request, which returns the route's fault and counts it
 * down, erasing the fault when its repeat count runs out. Calling set with a None fault removes
 * the route, so snapshot lists only live faults.
 */
#include "outside/sdkservice/FaultModes.h"

#include <cstdlib>

namespace sandbox {

// Nine digits at most keeps atoi inside int, since the largest accepted value, 999999999, is below
// 2^31 - 1. No sign or space is accepted, so "-1" or " 5" fails.
bool parseCount(const std::string& text, int& out)
{
    if (text.empty() || text.size() > 9)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    out = std::atoi(text.c_str());
    return true;
}

std::optional<Fault> parseFault(const std::string& input, std::string* error)
{
    auto fail = [&](const std::string& why) -> std::optional<Fault> {
        if (error)
            *error = why + ": \"" + input + "\"";
        return std::nullopt;
    };
    Fault fault;
    std::string text = input;
    // The first '*' splits off the repeat count, so "drop*2" hits two requests, while "drop*" and
    // "drop*0" fail.
    const size_t star = text.find('*');
    if (star != std::string::npos) {
        if (!parseCount(text.substr(star + 1), fault.times) || fault.times == 0)
            return fail("bad repeat count");
        text = text.substr(0, star);
    }
    const size_t colon = text.find(':');
    const std::string name = text.substr(0, colon);
    const std::string arg = colon == std::string::npos ? std::string() : text.substr(colon + 1);
    const bool hasArg = colon != std::string::npos;
    if (name == "none") {
        fault.kind = Fault::Kind::None;
    } else if (name == "slow") {
        fault.kind = Fault::Kind::Slow;
        fault.delayMs = 3000;
        if (hasArg && !parseCount(arg, fault.delayMs))
            return fail("bad delay");
        // Returns here so that the no-argument check below does not reject "slow:500". Without an
        // argument the delay stays 3000 ms.
        return fault;
    } else if (name == "nonjson") {
        fault.kind = Fault::Kind::NonJson;
    } else if (name == "http-error-json" || name == "http-error") {
        // "http-error:502" gives a plain-text 502, and "http-error-json" with no argument keeps
        // the default status 500.
        fault.kind = name == "http-error" ? Fault::Kind::HttpErrorPlain : Fault::Kind::HttpErrorJson;
        if (hasArg && (!parseCount(arg, fault.status) || fault.status < 400 || fault.status > 599))
            return fail("bad HTTP status (400-599)");
        return fault;
    } else if (name == "drop") {
        fault.kind = Fault::Kind::Drop;
    } else if (name == "reply") {
        fault.kind = Fault::Kind::Reply;
    } else {
        return fail("unknown fault (none, slow[:ms], nonjson, http-error[:status], http-error-json[:status], "
                    "drop, reply)");
    }
    // Only none, nonjson, drop and reply reach this check, so "drop:1" fails here.
    if (hasArg)
        return fail("this fault takes no argument");
    return fault;
}

std::string faultName(Fault::Kind kind)
{
    switch (kind) {
    case Fault::Kind::None:
        return "none";
    case Fault::Kind::Slow:
        return "slow";
    case Fault::Kind::NonJson:
        return "nonjson";
    case Fault::Kind::HttpErrorJson:
        return "http-error-json";
    case Fault::Kind::HttpErrorPlain:
        return "http-error";
    case Fault::Kind::Drop:
        return "drop";
    case Fault::Kind::Reply:
        return "reply";
    }
    return "none";
}

void FaultTable::set(const std::string& route, const Fault& fault)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (fault.kind == Fault::Kind::None)
        m_faults.erase(route);
    else
        m_faults[route] = fault;
}

void FaultTable::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults.clear();
}

Fault FaultTable::take(const std::string& route)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_faults.find(route);
    if (it == m_faults.end())
        return Fault{};
    Fault fault = it->second;
    // A count of -1 is never decremented, so that fault stays until it is replaced. With times 2,
    // the first call returns a copy showing 2 and leaves 1; the second returns 1 and erases the
    // entry.
    if (it->second.times > 0 && --it->second.times == 0)
        m_faults.erase(it);
    return fault;
}

std::map<std::string, Fault> FaultTable::snapshot() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_faults;
}

} // namespace sandbox
