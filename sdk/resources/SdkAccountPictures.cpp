// Pictures of the password-recovery pages (arrows, the three option icons, the customer-service
// contact) drawn from lines, shapes and text.
#include "sdk/resources/SdkPictures.h"

#include <QFont>
#include <QPainterPath>

namespace sdkpictures {

namespace {

// A three-point polyline: the tip is at 0.2w (pointing left) or 0.8w (pointing right), and the
// tails sit at the other x, at 0.1h and 0.9h. For arrow_left, 20 x 32, the tip is (4, 16) and the
// tails are (16, 3.2) and (16, 28.8), with a stroke 4.4 wide whose round caps reach x 1.8 and
// 18.2, inside the picture.
void drawChevron(QPainter& p, double w, double h, bool pointsLeft)
{
    p.setPen(pen(kAccent, w * 0.22));
    const double tip = pointsLeft ? w * 0.2 : w * 0.8;
    const double tail = pointsLeft ? w * 0.8 : w * 0.2;
    p.drawPolyline(QPolygonF({QPointF(tail, h * 0.1), QPointF(tip, h * 0.5), QPointF(tail, h * 0.9)}));
}

void drawHeadset(QPainter& p, double x, double y, double size, const QColor& colour)
{
    p.setPen(pen(colour, size * 0.09));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, so 0 to 180 * 16 is the upper half of a
    // circle 0.7 size across, centred at 0.5, 0.45 size. Its ends at 0.15 and 0.85 size fall
    // inside the cups, which span 0.08–0.28 and 0.72–0.92 across and 0.42 to 0.74 down.
    p.drawArc(QRectF(x + size * 0.15, y + size * 0.1, size * 0.7, size * 0.7), 0, 180 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(x + size * 0.08, y + size * 0.42, size * 0.2, size * 0.32), size * 0.06,
                      size * 0.06);
    p.drawRoundedRect(QRectF(x + size * 0.72, y + size * 0.42, size * 0.2, size * 0.32), size * 0.06,
                      size * 0.06);
    p.setPen(pen(colour, size * 0.06));
    p.setBrush(Qt::NoBrush);
    QPainterPath mic;
    // The microphone arm starts at the bottom of the right cup and bends to 0.55 size below it.
    mic.moveTo(x + size * 0.82, y + size * 0.74);
    mic.quadTo(x + size * 0.8, y + size * 0.92, x + size * 0.55, y + size * 0.92);
    p.drawPath(mic);
}

} // namespace

// Built anew on each call; main appends these after its own list, so they are written and listed
// after those.
std::vector<Picture> accountServicePictures()
{
    return {
        {"arrow_left.png", 20, 32, [](QPainter& p, double w, double h) { drawChevron(p, w, h, true); }},
        {"arrow_right.png", 12, 20, [](QPainter& p, double w, double h) { drawChevron(p, w, h, false); }},
        {"phone_icon.png", 36, 36,
         [](QPainter& p, double w, double h) {
             p.setPen(Qt::NoPen);
             p.setBrush(kAccent);
             // For 36 x 36: the body is 18.72 x 33.12, the white screen ends at y 28.08, and the
             // button dot sits at y 31.32 with radius 1.8, between the screen and the body's edge
             // at 34.56.
             p.drawRoundedRect(QRectF(w * 0.24, h * 0.04, w * 0.52, h * 0.92), w * 0.1, w * 0.1);
             p.setBrush(Qt::white);
             p.drawRect(QRectF(w * 0.3, h * 0.14, w * 0.4, h * 0.64));
             p.drawEllipse(QPointF(w * 0.5, h * 0.87), w * 0.05, w * 0.05);
         }},
        {"email_icon.png", 36, 36,
         [](QPainter& p, double w, double h) {
             p.setPen(Qt::NoPen);
             p.setBrush(kAccent);
             p.drawRoundedRect(QRectF(w * 0.04, h * 0.2, w * 0.92, h * 0.6), w * 0.08, w * 0.08);
             p.setPen(pen(Qt::white, w * 0.07));
             p.drawPolyline(QPolygonF(
                 {QPointF(w * 0.12, h * 0.3), QPointF(w * 0.5, h * 0.56), QPointF(w * 0.88, h * 0.3)}));
         }},
        {"custom_service_icon.png", 36, 36,
         [](QPainter& p, double w, double) { drawHeadset(p, 0, 0, w, kAccent); }},
        {"custom_service_picture.png", 260, 150,
         [](QPainter& p, double w, double h) {
             p.setPen(Qt::NoPen);
             p.setBrush(QColor("#F1F1F1"));
             p.drawRoundedRect(QRectF(0, 0, w, h), 14, 14);
             // For 260 x 150 the headset fills 75 px from (15.6, 27) and ends at x 84.6, left of
             // the text column that starts at x 93.6.
             drawHeadset(p, w * 0.06, h * 0.18, h * 0.5, kAccent);
             QFont title(QStringLiteral("WenQuanYi Micro Hei"));
             title.setPixelSize(18);
             title.setBold(true);
             p.setFont(title);
             p.setPen(kAccent);
             p.drawText(QRectF(w * 0.36, h * 0.12, w * 0.62, h * 0.22), Qt::AlignLeft | Qt::AlignVCenter,
                        QStringLiteral("客服中心"));
             QFont body(QStringLiteral("WenQuanYi Micro Hei"));
             body.setPixelSize(13);
             p.setFont(body);
             p.setPen(kDark);
             p.drawText(QRectF(w * 0.36, h * 0.36, w * 0.62, h * 0.5), Qt::AlignLeft | Qt::AlignTop,
                        QStringLiteral("QQ：800 123 456\n邮箱：kefu@selka.example\n每日 9:00 – 22:00"));
             p.setPen(kGrey);
             p.drawText(QRectF(0, h * 0.8, w, h * 0.18), Qt::AlignCenter,
                        QStringLiteral("账号申诉请提供注册信息"));
         }},
    };
}

} // namespace sdkpictures
