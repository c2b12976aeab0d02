/*
 * Free helpers that turn skin values into Qt objects and draw into a composed background image.
 * Loaded images come back as ARGB32, and text is painted with both antialiasing hints off, so
 * glyph pixels take the skin colour itself.
 */
#include "launcher/SkinImage.h"

#include "launcher/TextLines.h"
#include "platform/GamePath.h"

#include <QFontMetrics>
#include <QImageReader>
#include <QPainter>

QImage loadSkinImage(const LauncherSettings& settings, const std::string& name)
{
    if (name.empty())
        return QImage();
    const std::string path = platform::resolveGamePath(settings.skinImagePath(name));
    QImageReader reader(QString::fromLocal8Bit(path.c_str()));
    // Picks the decoder from the file's bytes rather than its extension.
    reader.setDecideFormatFromContent(true);
    const QImage image = reader.read();
    if (image.isNull())
        return QImage();
    return image.convertToFormat(QImage::Format_ARGB32);
}

QImage greyed(const QImage& image)
{
    QImage grey = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < grey.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
        for (int x = 0; x < grey.width(); ++x) {
            const QRgb p = line[x];
            // The weights add up to 1024, so white stays 255; pure red becomes 306 * 255 / 1024 =
            // 76.
            const int l = (306 * qRed(p) + 601 * qGreen(p) + 117 * qBlue(p)) / 1024;
            line[x] = qRgba(l, l, l, qAlpha(p));
        }
    }
    return grey;
}

QString skinText(const std::string& text)
{
    return QString::fromLocal8Bit(text.c_str());
}

QColor skinColor(const SkinColor& color)
{
    return QColor(color.red, color.green, color.blue);
}

QFont skinFont(const LauncherSettings& settings)
{
    QFont font(skinText(settings.fontName));
    // The skin gives the height in pixels; a skin without one gets the dialog font's 12.
    font.setPixelSize(settings.fontSize > 0 ? settings.fontSize : 12);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStyleStrategy(QFont::NoAntialias);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

QRect drawSkinText(QImage& target, const QString& text, QPoint bottomLeft, const QFont& font,
                   const QColor& color)
{
    const QFontMetrics metrics(font);
    const int height = metrics.height();
    // The width gets one line height of slack on top of the measured advance: at (10, 30), with
    // advance 50 and height 14, the box is x 10, y 16, 64 wide, 14 high.
    const QRect box(bottomLeft.x(), bottomLeft.y() - height, metrics.horizontalAdvance(text) + height,
                    height);
    QPainter painter(&target);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // The clip keeps every glyph pixel inside the returned box.
    painter.setClipRect(box);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(box, Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine, text);
    return box;
}

void drawSkinImage(QImage& target, const QImage& image, QPoint at)
{
    if (image.isNull())
        return;
    QPainter painter(&target);
    painter.drawImage(at, image);
}

QRect toQRect(const SkinRect& rect)
{
    // Corner to corner, computed wide: a skin may hold any int, and the difference may not fit.
    const auto last = [](int exclusive) { return clampToInt(static_cast<long long>(exclusive) - 1); };
    // A QRect made from two corners counts both as inside, so the exclusive edge drops by one:
    // left 10 and right 20 give last column 19 and width 10.
    return QRect(QPoint(rect.left, rect.top), QPoint(last(rect.right), last(rect.bottom)));
}
