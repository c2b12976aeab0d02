// Checks of request data (paths, the Host header, field values) written by hand: each runs in one
// pass over its input, so no request can make the service recurse or backtrack.
#pragma once

#include <optional>
#include <string>

namespace sandbox {

// A Host header the service may echo in addresses it hands out: a name or IPv4 address, or an
// IPv6 address in brackets, each with an optional port of up to five digits; no longer than a DNS
// name and a port.
bool isHostHeader(const std::string& host);

// "4 to 20 of A-Z a-z 0-9 _".
bool isUsername(const std::string& text);

// "YYYY-MM-DD hh:mm:ss" (digits only; the values are not checked).
bool isLocalTime(const std::string& text);

// A publisher picture: any path ending in "/vqlogin/images/" + one of "pc_logo.png",
// "pc_icon.png", "2155_logo.png", "2155_icon.png".
struct PicturePath
{
    std::string file; // "pc_logo.png"
    bool vq = false;  // "2155_..." (publisher vq); otherwise "pc_..." (publisher nimbra)
    bool icon = false;
};
std::optional<PicturePath> picturePath(const std::string& path);

// A QR-code image: "/qr/" + 1 to 64 letters and digits (the order) + "/" + 1 to 9 digits (the
// payment way) + ".png".
struct QrPath
{
    std::string orderId;
    std::string way;
};
std::optional<QrPath> qrPath(const std::string& path);

} // namespace sandbox
