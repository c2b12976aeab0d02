/*
 * Produces and checks the SDK's signed form bodies. signatureOf hashes the secret and the fields,
 * signedBody builds the body the SDK would send, and readSignedBody parses a received body and
 * compares its sign with one recomputed over the decoded fields. Encoding and decoding are not
 * exact inverses: formEncoded writes a space as %20, while formDecoded also turns '+' into a
 * space.
 */
#include "outside/sdkservice/RequestSigning.h"

#include <QByteArray>
#include <QCryptographicHash>

namespace sandbox {

std::string md5UpperHex(const std::string& bytes)
{
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Md5);
    // The sixteen digest bytes become 32 upper-case hex characters.
    return digest.toHex().toUpper().toStdString();
}

std::string signatureOf(const FieldMap& fields, const std::string& secret)
{
    std::string text = secret;
    // FieldMap is a std::map, so fields come in ascending name order: secret "s" with {b:"2",
    // a:"1"} hashes "sa1b2".
    for (const auto& [name, value] : fields) {
        if (name == "sign")
            continue;
        text += name;
        text += value;
    }
    return md5UpperHex(text);
}

namespace {

bool isUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

std::string formEncoded(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (isUnreserved(byte)) {
            out += c;
        } else {
            out += '%';
            // The high nibble comes first, so '/' (0x2F) becomes "%2F" and a space becomes "%20".
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        }
    }
    return out;
}

std::string formDecoded(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
            continue;
        }
        // The test i + 2 < size makes sure both hex digits exist; "%4" at the end is copied as it
        // is.
        if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
            continue;
        }
        out += c;
    }
    return out;
}

std::string signedBody(const FieldMap& fields, const std::string& secret)
{
    FieldMap all = fields;
    // The signature is taken from the fields alone, so a "sign" already in fields is left out of
    // the hash and then overwritten.
    all["sign"] = signatureOf(fields, secret);
    std::string body;
    for (const auto& [name, value] : all) {
        if (!body.empty())
            body += '&';
        body += formEncoded(name) + '=' + formEncoded(value);
    }
    return body;
}

SignedRequest readSignedBody(const std::string& body, const std::string& secret)
{
    SignedRequest request;
    size_t start = 0;
    // The <= lets the piece after the last '&' be read. When end reaches size, start becomes size
    // + 1 and the loop ends, so an empty body reads no field.
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string::npos)
            end = body.size();
        if (end > start) {
            const std::string piece = body.substr(start, end - start);
            const size_t eq = piece.find('=');
            const std::string name = formDecoded(piece.substr(0, eq));
            const std::string value =
                eq == std::string::npos ? std::string() : formDecoded(piece.substr(eq + 1));
            // A repeated sign is judged by hasSign, because sign never enters fields. Only the
            // first value of any name is kept.
            const bool seen = name == "sign" ? request.hasSign : request.fields.count(name) > 0;
            if (seen) {
                if (request.repeated.empty())
                    request.repeated = name;
            } else if (name == "sign") {
                request.sign = value;
                request.hasSign = true;
            } else {
                request.fields.emplace(name, value);
            }
        }
        start = end + 1;
    }
    request.signatureOk = request.hasSign && request.sign == signatureOf(request.fields, secret);
    return request;
}

} // namespace sandbox
