#include "outside/sdkservice/RequestSigning.h"

#include <QByteArray>
#include <QCryptographicHash>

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

// Enough for any body the SDK sends; a hostile body with hundreds of '&' must not make us spin.
constexpr size_t kMaxSplits = 4096;

void collectSplits(const std::vector<std::string>& segments, size_t index, Split& current,
                   std::vector<Split>& out)
{
    if (out.size() >= kMaxSplits)
        return;
    if (index == segments.size()) {
        out.push_back(current);
        return;
    }
    const std::string& segment = segments[index];
    const size_t eq = segment.find('=');
    // Starting a new field is tried first, so the first split found is the plain one.
    if (eq != std::string::npos && eq > 0) {
        const std::string name = segment.substr(0, eq);
        if (current.empty() || current.back().first < name) {
            current.emplace_back(name, segment.substr(eq + 1));
            collectSplits(segments, index + 1, current, out);
            current.pop_back();
        }
    }
    if (!current.empty()) {
        const std::string saved = current.back().second;
        current.back().second += '&' + segment;
        collectSplits(segments, index + 1, current, out);
        current.back().second = saved;
    }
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

} // namespace

SignedRequest readSignedBody(const std::string& body, const std::string& secret)
{
    std::vector<std::string> segments;
    if (!body.empty()) {
        size_t start = 0;
        while (true) {
            const size_t amp = body.find('&', start);
            segments.push_back(
                body.substr(start, amp == std::string::npos ? std::string::npos : amp - start));
            if (amp == std::string::npos)
                break;
            start = amp + 1;
        }
    }
    std::vector<Split> splits;
    Split current;
    collectSplits(segments, 0, current, splits);
    if (splits.empty())
        return SignedRequest{};
    for (const Split& split : splits) {
        SignedRequest request = fromSplit(split, secret);
        if (request.signatureOk)
            return request;
    }
    return fromSplit(splits.front(), secret);
}

} // namespace sandbox
