/*
 * Draws every picture the sandbox serves with QPainter on in-memory QImages and returns it as PNG
 * bytes in a std::string. qrCodePng paints libqrencode's module grid. captchaPng lays random noise
 * lines under jittered, randomly coloured digits. logoPng and iconPng paint a tinted strip or disc
 * with white block letters. Letters come from a fixed table of 5 x 7 bitmaps: drawGlyph paints one
 * of them block by block, and drawText strings them together. toPng is the shared last step, and
 * an empty result from it means encoding failed. base64 wraps such bytes as text.
 */
#include "outside/sdkservice/SandboxImages.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <qrencode.h>

#include <map>
#include <memory>

namespace sandbox {

namespace {

// 5 x 7 pixel glyphs, drawn block by block: text rendering would need a font database and a GUI
// application object, which a headless service does not have.
const std::map<char, const char*>& glyphs()
{
    // A function-local static, so the table is built once on first use. Each string holds 35
    // characters read row by row, five per row over seven rows, with '1' marking a filled block.
    static const std::map<char, const char*> table = {
        {'0', "01110100011001110101110011000101110"}, {'1', "00100011000010000100001000010001110"},
        {'2', "01110100010000100010001000100011111"}, {'3', "11111000100010000010000011000101110"},
        {'4', "00010001100101010010111110001000010"}, {'5', "11111100001111000001000011000101110"},
        {'6', "00110010001000011110100011000101110"}, {'7', "11111000010001000100010000100001000"},
        {'8', "01110100011000101110100011000101110"}, {'9', "01110100011000101111000010001001100"},
        {'S', "01111100001000001110000010000111110"}, {'A', "01110100011000111111100011000110001"},
        {'N', "10001110011010110011100011000110001"}, {'D', "11110100011000110001100011000111110"},
        {'B', "11110100011000111110100011000111110"}, {'O', "01110100011000110001100011000101110"},
        {'X', "10001100010101000100010101000110001"},
    };
    return table;
}

void drawGlyph(QPainter& painter, char c, int x, int y, int scale, const QColor& color)
{
    const auto it = glyphs().find(c);
    // Characters missing from the table draw nothing, but drawText still advances past them, so
    // they leave a blank gap.
    if (it == glyphs().end())
        return;
    // Block (row, col) is character row * 5 + col; for example, row 2, column 3 is character 13.
    for (int row = 0; row < 7; ++row)
        for (int col = 0; col < 5; ++col)
            if (it->second[row * 5 + col] == '1')
                painter.fillRect(x + col * scale, y + row * scale, scale, scale, color);
}

void drawText(QPainter& painter, const std::string& text, int x, int y, int scale, const QColor& color)
{
    for (char c : text) {
        drawGlyph(painter, c, x, y, scale, color);
        // The step is five glyph columns plus one blank one. At scale 4 each character takes 24
        // pixels, so "SANDBOX" starting at x = 70 ends by x = 214 + 20 = 234, inside the 320-pixel
        // logo.
        x += 6 * scale;
    }
}

std::string toPng(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A failed save yields an empty string, which callers must treat as "no picture".
    if (!image.save(&buffer, "PNG"))
        return {};
    return bytes.toStdString();
}

QColor tintOf(const std::string& publisher)
{
    // "nimbra" in the SDK's accent colour, "vq" in a warm one, so a mixed-up profile shows at once.
    return publisher == "vq" ? QColor("#F28C28") : QColor("#34D6D7");
}

} // namespace

std::string qrCodePng(const std::string& text, int moduleSize)
{
    // The unique_ptr with QRcode_free as its deleter frees the symbol on every return path.
    // Version 0 lets the library choose the smallest symbol that fits at level M. The text is
    // handed over as a C string, so it ends at its first NUL byte.
    std::unique_ptr<QRcode, void (*)(QRcode*)> code(QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M),
                                                    QRcode_free);
    if (!code)
        return {};
    const int border = 4;
    // Side length in pixels: a 25-module symbol with the 4-module border on each side, at the
    // default module size 8, gives (25 + 8) * 8 = 264.
    const int side = (code->width + 2 * border) * moduleSize;
    QImage image(side, side, QImage::Format_Grayscale8);
    // The white fill is what makes the border a blank quiet zone; only dark modules are painted
    // afterwards.
    image.fill(255);
    QPainter painter(&image);
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                painter.fillRect((x + border) * moduleSize, (y + border) * moduleSize, moduleSize, moduleSize,
                                 Qt::black);
    // The painter is ended so the drawing is complete before the image is encoded.
    painter.end();
    return toPng(image);
}

std::string captchaPng(const std::string& answer)
{
    QImage image(120, 40, QImage::Format_RGB32);
    image.fill(QColor("#F1F1F1"));
    QPainter painter(&image);
    auto* random = QRandomGenerator::global();
    // Six noise lines in mid tones (bounded excludes the upper bound, so each channel is 120 to
    // 219). They are drawn first, so the darker digits lie on top.
    for (int i = 0; i < 6; ++i) {
        painter.setPen(
            QColor(random->bounded(120, 220), random->bounded(120, 220), random->bounded(120, 220)));
        painter.drawLine(random->bounded(120), random->bounded(40), random->bounded(120),
                         random->bounded(40));
    }
    int x = 10;
    // Each digit is 20 x 28 pixels at scale 4, jittered by -2..2 horizontally and 0..6 vertically,
    // so its bottom edge is at most 11 + 28 = 39, inside the 40-pixel height. Starts are at 10,
    // 36, 62 and 88, so four digits fit, the last ending by 110. A fifth would start at 114 and be
    // cut off.
    for (char c : answer) {
        // Dark colours (20 to 109, blue up to 139) keep the digits apart from the lighter noise
        // lines.
        const QColor color(random->bounded(20, 110), random->bounded(20, 110), random->bounded(20, 140));
        drawGlyph(painter, c, x + random->bounded(-2, 3), 5 + random->bounded(0, 7), 4, color);
        x += 26;
    }
    painter.end();
    return toPng(image);
}

std::string logoPng(const std::string& publisher)
{
    QImage image(320, 50, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tintOf(publisher));
    // The rounded strip covers the whole image; the corners outside it stay transparent from the
    // fill above.
    painter.drawRoundedRect(QRectF(0, 0, 320, 50), 12, 12);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(14, 9, 32, 32));
    // Only the rounded shapes are smoothed; the glyph blocks are drawn with antialiasing off.
    painter.setRenderHint(QPainter::Antialiasing, false);
    drawText(painter, "SANDBOX", 70, 11, 4, Qt::white);
    painter.end();
    return toPng(image);
}

std::string iconPng(const std::string& publisher)
{
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tintOf(publisher));
    painter.drawEllipse(QRectF(2, 2, 60, 60));
    painter.setRenderHint(QPainter::Antialiasing, false);
    // At scale 6 the glyph is 30 x 42 pixels, so at (17, 11) its centre falls at (32, 32), the
    // centre of the 64-pixel disc.
    drawGlyph(painter, 'S', 17, 11, 6, Qt::white);
    painter.end();
    return toPng(image);
}

std::string base64(const std::string& bytes)
{
    // Standard base64 with padding, as QByteArray::toBase64 produces by default.
    return QByteArray::fromStdString(bytes).toBase64().toStdString();
}

} // namespace sandbox
