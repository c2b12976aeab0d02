// Pictures the sandbox serves: QR codes of orders, captcha images and the publishers' logo and
// icon. All drawn here, so no picture of any real publisher is needed.
#pragma once

#include <string>

namespace sandbox {

// PNG of a QR code holding `text` (error correction M, 4-module quiet zone). Empty on failure.
std::string qrCodePng(const std::string& text, int moduleSize = 8);

// PNG of a captcha showing `answer` (digits), distorted a little so it looks like one.
std::string captchaPng(const std::string& answer);

// Publisher pictures: a wide logo strip and a square tray icon, tinted per publisher.
std::string logoPng(const std::string& publisher);
std::string iconPng(const std::string& publisher);

std::string base64(const std::string& bytes);

} // namespace sandbox
