/*
 * Hand-written single-pass checks of request data: the Host header, usernames, local time stamps,
 * and the two image paths the service serves. The anonymous helpers accept ASCII bytes only, so
 * any byte above 127 fails each check that uses them.
 */
#include "outside/sdkservice/RequestShape.h"

namespace sandbox {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isAlnum(char c)
{
    return isDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isHexOrColonOrDot(char c)
{
    return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f') || c == ':' || c == '.';
}

// Empty, or ':' followed by 1 to 5 digits.
bool isPortSuffix(const std::string& text, size_t from)
{
    // An empty rest means no port. "host:" has zero digits and fails, as does ":123456".
    if (from == text.size())
        return true;
    if (text[from] != ':')
        return false;
    const size_t digits = text.size() - from - 1;
    if (digits < 1 || digits > 5)
        return false;
    for (size_t i = from + 1; i < text.size(); ++i)
        if (!isDigit(text[i]))
            return false;
    return true;
}

bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

bool isHostHeader(const std::string& host)
{
    // A DNS name has at most 253 characters; then ":" and a port.
    if (host.empty() || host.size() > 253 + 6)
        return false;
    size_t i = 0;
    if (host[0] == '[') {
        const size_t close = host.find(']');
        // A value of close == 1 is "[]", an empty address. find takes the first ']', so anything
        // after it, including a second ']', must pass as a port.
        if (close == std::string::npos || close == 1)
            return false;
        for (i = 1; i < close; ++i)
            if (!isHexOrColonOrDot(host[i]))
                return false;
        return isPortSuffix(host, close + 1);
    }
    // Scans the name or IPv4 part, and the first byte outside letters, digits, '.' and '-' must
    // start the port. "api.local:8080" stops at index 9 and passes, while "a b" fails.
    while (i < host.size() && (isAlnum(host[i]) || host[i] == '.' || host[i] == '-'))
        ++i;
    return i > 0 && isPortSuffix(host, i);
}

bool isUsername(const std::string& text)
{
    if (text.size() < 4 || text.size() > 20)
        return false;
    for (char c : text)
        if (!isAlnum(c) && c != '_')
            return false;
    return true;
}

bool isLocalTime(const std::string& text)
{
    static const char shape[] = "dddd-dd-dd dd:dd:dd";
    // sizeof counts the terminating NUL, so the required length is 19.
    if (text.size() != sizeof shape - 1)
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (shape[i] == 'd' ? !isDigit(text[i]) : text[i] != shape[i])
            return false;
    return true;
}

std::optional<PicturePath> picturePath(const std::string& path)
{
    static const char* const files[] = {"pc_logo.png", "pc_icon.png", "2155_logo.png", "2155_icon.png"};
    for (const char* file : files) {
        // The leading '/' in the suffix pins the whole file name, so
        // "/vqlogin/images/xpc_logo.png" does not match.
        if (!endsWith(path, std::string("/vqlogin/images/") + file))
            continue;
        PicturePath picture;
        picture.file = file;
        // "2155_icon.png" gives vq and icon both true, while "pc_logo.png" gives both false.
        picture.vq = picture.file.compare(0, 4, "2155") == 0;
        picture.icon = endsWith(picture.file, "_icon.png");
        return picture;
    }
    return std::nullopt;
}

std::optional<QrPath> qrPath(const std::string& path)
{
    static const std::string head = "/qr/", tail = ".png";
    // The length guard keeps head and tail from overlapping, so the middle's length below cannot
    // underflow.
    if (path.size() < head.size() + tail.size() || path.compare(0, head.size(), head) != 0 ||
        !endsWith(path, tail))
        return std::nullopt;
    const std::string middle = path.substr(head.size(), path.size() - head.size() - tail.size());
    const size_t slash = middle.find('/');
    if (slash == std::string::npos)
        return std::nullopt;
    // Splits at the first '/': "/qr/A1/3.png" gives order "A1" and way "3". A second slash lands
    // in the way and fails the digit check.
    QrPath qr{middle.substr(0, slash), middle.substr(slash + 1)};
    if (qr.orderId.empty() || qr.orderId.size() > 64 || qr.way.empty() || qr.way.size() > 9)
        return std::nullopt;
    for (char c : qr.orderId)
        if (!isAlnum(c))
            return std::nullopt;
    for (char c : qr.way)
        if (!isDigit(c))
            return std::nullopt;
    return qr;
}

} // namespace sandbox
