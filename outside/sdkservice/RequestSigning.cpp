#include "outside/sdkservice/RequestSigning.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <algorithm>
#include <vector>

namespace sandbox {

std::string md5UpperHex(const std::string& bytes)
{
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Md5);
    return digest.toHex().toUpper().toStdString();
}

std::string signatureOf(const FieldMap& fields, const std::string& secret)
{
    std::string text = secret;
    for (const auto& [name, value] : fields) {
        if (name == "sign")
            continue;
        text += name;
        text += value;
    }
    return md5UpperHex(text);
}

std::string signedBody(const FieldMap& fields, const std::string& secret)
{
    FieldMap all = fields;
    all["sign"] = signatureOf(fields, secret);
    std::string body;
    for (const auto& [name, value] : all) {
        if (!body.empty())
            body += '&';
        body += name + '=' + value;
    }
    return body;
}

namespace {

using Split = std::vector<std::pair<std::string, std::string>>;

// Bounds on reading an ambiguous body. The SDK sends a few dozen short fields; a hostile body with
// thousands of '&' must neither recurse once per '&' nor hash the body thousands of times. Past
// these bounds only the plain reading is tried.
constexpr size_t kMaxSegments = 64; // '&'-separated pieces of a body read in more than one way
constexpr size_t kMaxAmbiguousBody = 16 * 1024;
constexpr size_t kMaxCandidates = 1024; // readings whose signature is computed

std::vector<std::string> segmentsOf(const std::string& body)
{
    std::vector<std::string> segments;
    if (body.empty())
        return segments;
    size_t start = 0;
    while (true) {
        const size_t amp = body.find('&', start);
        segments.push_back(body.substr(start, amp == std::string::npos ? std::string::npos : amp - start));
        if (amp == std::string::npos)
            break;
        start = amp + 1;
    }
    return segments;
}

// The field name a segment would start, empty when it cannot start one.
std::string nameOf(const std::string& segment)
{
    const size_t eq = segment.find('=');
    return eq == std::string::npos ? std::string() : segment.substr(0, eq);
}

// The reading given by `starts` (starts[i]: segment i begins a new field); empty when the first
// segment does not begin one.
Split splitOf(const std::vector<std::string>& segments, const std::vector<bool>& starts)
{
    Split split;
    for (size_t i = 0; i < segments.size(); ++i) {
        if (starts[i]) {
            const size_t eq = segments[i].find('=');
            split.emplace_back(segments[i].substr(0, eq), segments[i].substr(eq + 1));
        } else if (!split.empty()) {
            split.back().second += '&' + segments[i];
        } else {
            return {};
        }
    }
    return split;
}

SignedRequest fromSplit(const Split& split, const std::string& secret)
{
    SignedRequest request;
    for (const auto& [name, value] : split) {
        if (name == "sign") {
            request.sign = value;
            request.hasSign = true;
        } else {
            request.fields[name] = value;
        }
    }
    request.signatureOk = request.hasSign && request.sign == signatureOf(request.fields, secret);
    return request;
}

// Every other reading in the order a depth-first search that prefers starting a field would find
// them, without recursion: `starts` is advanced like an odometer whose last digit moves first.
// Calls `check` for each until it returns true or the candidate bound is reached.
template <typename Check>
void forEachOtherReading(const std::vector<std::string>& segments, const std::vector<bool>& plain,
                         Check check)
{
    const size_t n = segments.size();
    std::vector<std::string> names(n);
    for (size_t i = 0; i < n; ++i)
        names[i] = nameOf(segments[i]);
    // A segment may start a field when it has a non-empty name greater than the previous field's.
    std::vector<bool> starts = plain;
    size_t candidates = 0;
    while (candidates < kMaxCandidates) {
        // Find the last segment that starts a field and can be joined to the one before instead;
        // every segment after it then starts a field wherever the order allows.
        size_t i = n - 1;
        while (i > 0 && !starts[i])
            --i;
        if (i == 0)
            return;
        starts[i] = false;
        // Name of the field segment i now belongs to.
        size_t owner = i;
        while (!starts[owner])
            --owner;
        std::string previous = names[owner];
        for (size_t k = i + 1; k < n; ++k) {
            starts[k] = !names[k].empty() && names[k] > previous;
            if (starts[k])
                previous = names[k];
        }
        ++candidates;
        if (check(starts))
            return;
    }
}

} // namespace

SignedRequest readSignedBody(const std::string& body, const std::string& secret)
{
    const std::vector<std::string> segments = segmentsOf(body);
    if (segments.empty() || nameOf(segments[0]).empty())
        return SignedRequest{};
    // The plain reading first: every "name=" that keeps the name order starts a field.
    std::vector<bool> plain(segments.size());
    std::string previous;
    for (size_t i = 0; i < segments.size(); ++i) {
        const std::string name = nameOf(segments[i]);
        plain[i] = !name.empty() && (i == 0 || name > previous);
        if (plain[i])
            previous = name;
    }
    const SignedRequest first = fromSplit(splitOf(segments, plain), secret);
    if (first.signatureOk)
        return first;
    // Cheap refusals before any other reading: no segment can carry a signature, or the body is
    // too large to be one the SDK sent with values holding '&'.
    const bool anySign = std::any_of(segments.begin(), segments.end(),
                                     [](const std::string& s) { return nameOf(s) == "sign"; });
    if (!anySign || segments.size() > kMaxSegments || body.size() > kMaxAmbiguousBody)
        return first;
    SignedRequest found;
    forEachOtherReading(segments, plain, [&](const std::vector<bool>& starts) {
        SignedRequest request = fromSplit(splitOf(segments, starts), secret);
        if (!request.signatureOk)
            return false;
        found = std::move(request);
        return true;
    });
    return found.signatureOk ? found : first;
}

} // namespace sandbox
