// Draws the pictures of the SDK windows at build time and writes the resource collection that
// compiles them in under ":/new/image/". Every picture is drawn here from lines and shapes.
//
//     sdk_image_painter <output folder>
#include "sdk/resources/SdkPictures.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>
#include <QtMath>

#include <cmath>
#include <functional>
#include <vector>

namespace sdkpictures {

// Defined once here and declared in SdkPictures.h, so both picture sources draw with the same
// colours.
const QColor kAccent("#34D6D7");
const QColor kGrey("#A3ABB1");
const QColor kDark("#707070");

// Width is in pixels of the picture being painted; callers pass a fraction of w so strokes scale
// with the picture. Round caps and joins round every line end and polyline corner.
QPen pen(const QColor& colour, double width)
{
    QPen p(colour, width);
    p.setCapStyle(Qt::RoundCap);
    p.setJoinStyle(Qt::RoundJoin);
    return p;
}

} // namespace sdkpictures

namespace {

using namespace sdkpictures;

// The eye buttons are 14 x 12 (16 x 15 on the registration page) beside a light grey field: the
// picture is drawn at twice that size with strokes thick and dark enough to stay clear when the
// button shrinks it to half, and an iris filled solid.
void drawEye(QPainter& p, double w, double h, bool open)
{
    const QColor ink("#4E545A");
    p.setPen(pen(ink, w * 0.1));
    p.setBrush(Qt::NoBrush);
    if (open) {
        QPainterPath lids;
        lids.moveTo(w * 0.06, h * 0.5);
        // The middle of each quadratic curve is 0.25·start + 0.5·control + 0.25·end: y = 0.25·0.5
        // + 0.5·(−0.08) + 0.25·0.5 = 0.21h for the upper lid and 0.79h for the lower one, which is
        // 5.04 and 18.96 px in a 24-pixel picture.
        lids.quadTo(w * 0.5, h * -0.08, w * 0.94, h * 0.5);
        lids.quadTo(w * 0.5, h * 1.08, w * 0.06, h * 0.5);
        p.drawPath(lids);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        // Both radii use w, so the iris is round although the picture is wider than tall: 4.76 px
        // at 28 wide.
        p.drawEllipse(QPointF(w * 0.5, h * 0.5), w * 0.17, w * 0.17);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(w * 0.56, h * 0.42), w * 0.05, w * 0.05);
        return;
    }
    // A closed lid with its lashes.
    QPainterPath lid;
    lid.moveTo(w * 0.06, h * 0.3);
    lid.quadTo(w * 0.5, h * 0.9, w * 0.94, h * 0.3);
    p.drawPath(lid);
    for (double x : {0.2, 0.4, 0.6, 0.8}) {
        // On the lid (the quadratic curve at parameter x), pointing away from its middle.
        const double y = 0.3 + 2 * x * (1 - x) * 0.6;
        p.drawLine(QPointF(w * x, h * y), QPointF(w * (x + (x - 0.5) * 0.35), h * (y + 0.3)));
    }
}

// Built once on the first call and returned by reference; main copies it before appending the
// account pictures. The order here is the order in which files are written and listed.
const std::vector<Picture>& pictures()
{
    static const std::vector<Picture> all = {
        {"close_icon.png", 32, 32,
         [](QPainter& p, double w, double h) {
             p.setPen(Qt::NoPen);
             p.setBrush(QColor("#C8CDD0"));
             p.drawEllipse(QRectF(0, 0, w, h));
             p.setPen(pen(Qt::white, w * 0.1));
             p.drawLine(QPointF(w * 0.32, h * 0.32), QPointF(w * 0.68, h * 0.68));
             p.drawLine(QPointF(w * 0.68, h * 0.32), QPointF(w * 0.32, h * 0.68));
         }},
        {"account_icon.png", 36, 36,
         [](QPainter& p, double w, double h) {
             p.setPen(Qt::NoPen);
             p.setBrush(kAccent);
             p.drawEllipse(QPointF(w * 0.5, h * 0.3), w * 0.2, h * 0.2);
             QPainterPath body;
             body.moveTo(w * 0.1, h * 0.95);
             body.cubicTo(w * 0.1, h * 0.5, w * 0.9, h * 0.5, w * 0.9, h * 0.95);
             body.closeSubpath();
             p.drawPath(body);
         }},
        {"password_icon.png", 36, 36,
         [](QPainter& p, double w, double h) {
             p.setPen(pen(kAccent, w * 0.09));
             p.setBrush(Qt::NoBrush);
             // The shackle's half-ellipse spans 0.28w to 0.72w with its ends at 0.33h; the two
             // legs carry those ends down to 0.45h, where the body starts.
             p.drawArc(QRectF(w * 0.28, h * 0.08, w * 0.44, h * 0.5), 0, 180 * 16);
             p.drawLine(QPointF(w * 0.28, h * 0.33), QPointF(w * 0.28, h * 0.45));
             p.drawLine(QPointF(w * 0.72, h * 0.33), QPointF(w * 0.72, h * 0.45));
             p.setPen(Qt::NoPen);
             p.setBrush(kAccent);
             p.drawRoundedRect(QRectF(w * 0.15, h * 0.45, w * 0.7, h * 0.5), w * 0.08, w * 0.08);
             p.setBrush(Qt::white);
             p.drawEllipse(QPointF(w * 0.5, h * 0.68), w * 0.07, w * 0.07);
         }},
        {"save_icon.png", 36, 36,
         [](QPainter& p, double w, double h) {
             // A shield with a tick: the captcha row.
             QPainterPath shield;
             shield.moveTo(w * 0.5, h * 0.05);
             shield.lineTo(w * 0.88, h * 0.2);
             shield.cubicTo(w * 0.88, h * 0.6, w * 0.7, h * 0.82, w * 0.5, h * 0.95);
             shield.cubicTo(w * 0.3, h * 0.82, w * 0.12, h * 0.6, w * 0.12, h * 0.2);
             shield.closeSubpath();
             p.setPen(Qt::NoPen);
             p.setBrush(kAccent);
             p.drawPath(shield);
             p.setPen(pen(Qt::white, w * 0.08));
             p.drawPolyline(QPolygonF(
                 {QPointF(w * 0.32, h * 0.5), QPointF(w * 0.46, h * 0.64), QPointF(w * 0.7, h * 0.38)}));
         }},
        {"eye_icon.png", 28, 24, [](QPainter& p, double w, double h) { drawEye(p, w, h, true); }},
        {"eyebrow_icon.png", 28, 24, [](QPainter& p, double w, double h) { drawEye(p, w, h, false); }},
        {"drop_icon.png", 32, 24,
         [](QPainter& p, double w, double h) {
             p.setPen(pen(kDark, w * 0.09));
             p.drawPolyline(QPolygonF(
                 {QPointF(w * 0.18, h * 0.3), QPointF(w * 0.5, h * 0.72), QPointF(w * 0.82, h * 0.3)}));
         }},
        {"ban_icon.png", 36, 36,
         [](QPainter& p, double w, double h) {
             p.setPen(pen(kGrey, w * 0.09));
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QRectF(w * 0.08, h * 0.08, w * 0.84, h * 0.84));
             p.drawLine(QPointF(w * 0.22, h * 0.78), QPointF(w * 0.78, h * 0.22));
         }},
        {"uncheck_icon.png", 24, 24,
         [](QPainter& p, double w, double h) {
             p.setPen(pen(kGrey, w * 0.08));
             p.setBrush(Qt::white);
             p.drawRoundedRect(QRectF(w * 0.06, h * 0.06, w * 0.88, h * 0.88), w * 0.18, w * 0.18);
         }},
        {"checked_icon.png", 24, 24,
         [](QPainter& p, double w, double h) {
             p.setPen(Qt::NoPen);
             p.setBrush(kAccent);
             p.drawRoundedRect(QRectF(w * 0.02, h * 0.02, w * 0.96, h * 0.96), w * 0.18, w * 0.18);
             p.setPen(pen(Qt::white, w * 0.12));
             p.drawPolyline(QPolygonF(
                 {QPointF(w * 0.24, h * 0.52), QPointF(w * 0.43, h * 0.7), QPointF(w * 0.77, h * 0.3)}));
         }},
        {"loading_image.png", 60, 60,
         [](QPainter& p, double w, double h) {
             // Twelve dots fading round the circle: turned in 30-degree steps it spins.
             p.setPen(Qt::NoPen);
             for (int i = 0; i < 12; ++i) {
                 const double angle = qDegreesToRadians(30.0 * i);
                 QColor dot = kAccent;
                 // Opacity rises with i, from 0.15 at i = 0 to 1.0 at i = 11. Because y grows
                 // downwards, rising angles run clockwise on screen. At 60 px the outermost dot
                 // edge is at 30 + 22.8 + 4.2 = 57.
                 dot.setAlphaF(0.15 + 0.85 * i / 11.0);
                 p.setBrush(dot);
                 p.drawEllipse(
                     QPointF(w * 0.5 + std::cos(angle) * w * 0.38, h * 0.5 + std::sin(angle) * h * 0.38),
                     w * 0.07, w * 0.07);
             }
         }},
    };
    return all;
}

} // namespace

int main(int argc, char** argv)
{
    // Set before QGuiApplication exists, since it picks its platform when constructed; offscreen
    // lets the painter run with no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Exit codes: 2 for a wrong argument count, 1 for any file that cannot be made or written, and
    // 0 once everything is written.
    if (argc != 2)
        return 2;
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // mkpath also creates the output folder itself when it is missing.
    if (!out.mkpath("image"))
        return 1;

    QString qrc;
    QTextStream collection(&qrc);
    // The prefix /new with entries image/<name> gives the :/new/image/<name> paths that the
    // widgets' style sheets use.
    collection << "<RCC>\n    <qresource prefix=\"/new\">\n";
    std::vector<Picture> all = pictures();
    for (const Picture& picture : accountServicePictures())
        all.push_back(picture);
    for (const Picture& picture : all) {
        // Cleared to transparent, so whatever a drawing leaves untouched stays see-through.
        QImage image(picture.width, picture.height, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // Each drawing gets its picture's own size and places everything as fractions of it.
        picture.draw(painter, picture.width, picture.height);
        // Painting ends before the image is saved, so the file holds every stroke.
        painter.end();
        const QString file = QStringLiteral("image/") + picture.name;
        // The first failed save stops the run before the collection is written, so no collection
        // written here lists a missing file.
        if (!image.save(out.filePath(file), "PNG"))
            return 1;
        collection << "        <file>" << file << "</file>\n";
    }
    collection << "    </qresource>\n</RCC>\n";
    collection.flush();

    QFile qrcFile(out.filePath("sdk_images.qrc"));
    // Truncate replaces any older collection; a failed open or write exits with 1.
    if (!qrcFile.open(QIODevice::WriteOnly | QIODevice::Truncate) || qrcFile.write(qrc.toUtf8()) < 0)
        return 1;
    return 0;
}
