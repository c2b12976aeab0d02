// What the build-time picture painter shares between its sources: one picture's name, size and
// drawing, the colours of the SDK windows and the pen every line drawing uses.
#pragma once

#include <QColor>
#include <QPainter>
#include <QPen>

#include <functional>
#include <vector>

namespace sdkpictures {

struct Picture
{
    const char* name;
    int width;
    int height;
    std::function<void(QPainter&, double w, double h)> draw;
};

extern const QColor kAccent;
extern const QColor kGrey;
extern const QColor kDark;

// A round-capped, round-joined pen.
QPen pen(const QColor& colour, double width);

// The pictures of the payment, real-name, user-centre and password-recovery windows.
std::vector<Picture> accountServicePictures();

} // namespace sdkpictures
