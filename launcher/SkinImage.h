// Drawing helpers of the skinned launcher window: skin images, the grey look of a control that
// is not yet available, and texts drawn without smoothing into the composed background.
#pragma once

#include "launcher/LauncherSettings.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

// Loads "path_image" + `name` in any format Qt reads (BMP, PNG, JPEG, TIFF, ...); the format is
// detected from the content. An empty name or an unreadable file gives a null image, which
// draws nothing.
QImage loadSkinImage(const LauncherSettings& settings, const std::string& name);

// Every pixel turned to its luminance (306 R + 601 G + 117 B) / 1024; alpha is kept.
QImage greyed(const QImage& image);

// Skin texts are ANSI on Windows (the system code page); here the local 8-bit encoding.
QString skinText(const std::string& text);

QColor skinColor(const SkinColor& color);

// The skin's face and height, weight 400, rendered without smoothing.
QFont skinFont(const LauncherSettings& settings);

// Draws `text` into `target` with its box (measured width plus height, by measured height)
// standing on `bottomLeft`. Every pixel the rendered glyphs touch takes `color`. Returns the box.
QRect drawSkinText(QImage& target, const QString& text, QPoint bottomLeft, const QFont& font,
                   const QColor& color);

// Draws `image` at its full size with its top-left corner at `at`; a null image draws nothing.
void drawSkinImage(QImage& target, const QImage& image, QPoint at);

// A skin rectangle (right and bottom exclusive) as a Qt rectangle.
QRect toQRect(const SkinRect& rect);
