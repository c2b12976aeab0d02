// Draws the pictures of the demo installation's launcher skin: a night landscape behind a news
// panel, an options column with two skinned lists, the window-mode box and the repair button, a golden start
// button and a segmented status area. Usage: make_demo_skin <output folder>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>

#include <cmath>
#include <cstdio>

namespace {

// Size of the background picture. mountains() spans exactly this width and closes along the bottom
// edge at kHeight. The panel rectangles below use fixed coordinates, not these constants: for
// example, the options column ends at 588 + 250 = 838, leaving 22 px to the right edge.
constexpr int kWidth = 860;
constexpr int kHeight = 540;
const QColor kGold(222, 178, 92);
const QColor kGoldDark(142, 104, 40);
// Alpha 200 of 255 keeps framed panels translucent, so the sky and mountains show faintly through
// them.
const QColor kPanel(10, 14, 30, 200);

// Output folder, set once in main before the first save; save() prefixes every file name with it.
QString g_out;

// QImage picks the file format from the name's suffix (.bmp or .png). On failure the path is
// printed and false is returned, so main can count failures and keep going.
bool save(const QImage& image, const QString& name)
{
    const QString path = g_out + "/" + name;
    if (!image.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// Premultiplied ARGB cleared to transparent, so only the painted shape is opaque in the saved PNG
// and the launcher's background shows around rounded corners.
QImage canvas(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QFont face(int pixels, int weight = QFont::Normal, const QString& family = QStringLiteral("DejaVu Sans"))
{
    QFont font(family);
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// The ridge height is a sum of three sines weighted 0.6, 0.3 and 0.1. The weights total 1, so the
// ridge stays within amplitude of baseY. With baseY 360 and amplitude 60 it lies between y 300 and
// 420. Samples fall every 4 px, and since 860 is a multiple of 4 the last one lands on the right
// edge. The path starts and ends at the bottom corners, so the fill covers everything below the
// ridge.
void mountains(QPainter& p, int baseY, int amplitude, double frequency, double phase, const QColor& color)
{
    QPainterPath path;
    path.moveTo(0, kHeight);
    for (int x = 0; x <= kWidth; x += 4) {
        const double y = baseY - amplitude * (0.6 * std::sin(x * frequency + phase) +
                                              0.3 * std::sin(x * frequency * 2.7 + phase * 1.7) +
                                              0.1 * std::sin(x * frequency * 7.1));
        path.lineTo(x, y);
    }
    path.lineTo(kWidth, kHeight);
    path.closeSubpath();
    p.fillPath(path, color);
}

void framedPanel(QPainter& p, const QRect& r)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kPanel);
    p.drawRoundedRect(r, 6, 6);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kGoldDark, 1));
    p.drawRoundedRect(r.adjusted(0, 0, -1, -1), 6, 6);
    p.setPen(QPen(QColor(255, 230, 170, 60), 1));
    p.drawRoundedRect(r.adjusted(2, 2, -3, -3), 5, 5);
}

QImage background()
{
    // The background is opaque RGB32 and saved as BMP. Paint order matters: sky, stars and moon
    // first, then ridges from far to near so each darker, lower layer covers the one behind it,
    // and finally the bars and panels on top.
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, kHeight);
    sky.setColorAt(0, QColor(8, 12, 34));
    sky.setColorAt(0.55, QColor(42, 28, 74));
    sky.setColorAt(1, QColor(92, 46, 60));
    p.fillRect(image.rect(), sky);

    // A fixed seed makes the star field identical on every run, so regenerating the skin does not
    // change the picture.
    QRandomGenerator stars(20261216);
    for (int i = 0; i < 260; ++i) {
        const int x = stars.bounded(kWidth);
        // Stars are limited to the upper two thirds (y below 360). Every seventeenth star (16 of
        // the 260, i = 0, 17, ..., 255) is 2 by 2 px instead of 1.
        const int y = stars.bounded(kHeight * 2 / 3);
        const int a = 60 + stars.bounded(190);
        p.fillRect(x, y, 1 + (i % 17 == 0), 1 + (i % 17 == 0), QColor(255, 255, 240, a));
    }
    // Within the 90 px radius, the core stays bright out to 35% (about 31 px). The drop at 40% (36
    // px) forms the disc's edge, and the remaining glow fades to transparent at the rim. The moon
    // is drawn before the mountains, so the farther ridges can cover its lower glow.
    QRadialGradient moon(690, 300, 90);
    moon.setColorAt(0, QColor(255, 236, 200, 255));
    moon.setColorAt(0.35, QColor(255, 220, 170, 200));
    moon.setColorAt(0.4, QColor(255, 200, 150, 60));
    moon.setColorAt(1, QColor(255, 200, 150, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(moon);
    p.drawEllipse(QPoint(690, 300), 90, 90);

    mountains(p, 360, 60, 0.011, 0.4, QColor(40, 26, 62));
    mountains(p, 400, 45, 0.017, 2.1, QColor(26, 18, 42));
    mountains(p, 440, 30, 0.023, 4.0, QColor(14, 10, 24));

    // Top bar with the logo; the title is drawn beside it by the launcher.
    p.fillRect(QRect(0, 0, kWidth, 46), QColor(4, 6, 16, 215));
    // The top bar covers y 0 to 45, and this 1 px gold rule sits directly beneath it at y 46.
    p.fillRect(QRect(0, 46, kWidth, 1), kGoldDark);
    QLinearGradient logo(0, 6, 0, 40);
    logo.setColorAt(0, QColor(255, 236, 180));
    logo.setColorAt(1, kGold.darker(130));
    p.setFont(face(30, QFont::Black, QStringLiteral("DejaVu Serif")));
    p.setPen(QPen(QBrush(logo), 1));
    p.drawText(QRect(24, 4, 150, 40), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("SELKA"));
    p.setFont(face(11, QFont::Bold));
    p.setPen(kGold);
    p.drawText(QRect(140, 8, 80, 36), Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("ONLINE"));

    // The news panel; what shows here when the notice page cannot be loaded.
    framedPanel(p, QRect(24, 58, 548, 366));
    p.setFont(face(22, QFont::Bold, QStringLiteral("DejaVu Serif")));
    p.setPen(QColor(255, 236, 190, 150));
    // The greeting is centered in the same rectangle as the news panel, so it sits in the middle
    // of the panel.
    p.drawText(QRect(24, 58, 548, 366), Qt::AlignCenter, QStringLiteral("Welcome, traveller"));

    // Options column.
    framedPanel(p, QRect(588, 58, 250, 248));
    p.setFont(face(14, QFont::Bold));
    p.setPen(kGold);
    p.drawText(QRect(600, 66, 220, 22), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("GAME OPTIONS"));
    p.fillRect(QRect(600, 90, 226, 1), kGoldDark);
    p.setFont(face(12));
    p.setPen(QColor(220, 214, 200));
    p.drawText(QRect(600, 96, 220, 14), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Screen resolution"));
    p.drawText(QRect(600, 166, 220, 14), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Interface style"));

    // Bottom bar: status line and progress bar on the left, start button on the right.
    p.fillRect(QRect(0, 430, kWidth, kHeight - 430), QColor(4, 6, 16, 225));
    p.fillRect(QRect(0, 430, kWidth, 1), kGoldDark);
    p.setFont(face(10));
    p.setPen(QColor(150, 140, 130));
    p.drawText(QRect(24, 500, 560, 30), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("\u00a9 2026 Selka Studios. Demo installation."));
    return image;
}

// The hover state, saved as "begin_down", only swaps in lighter gradient stops. The 2 px outline
// is drawn 1 px in from each side so it is not clipped. The caption is drawn twice: first a dark
// translucent copy offset 2 px down and right as a shadow, then the light text over it.
QImage button(int w, int h, bool hover)
{
    QImage image = canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, h);
    fill.setColorAt(0, hover ? QColor(255, 226, 120) : QColor(246, 196, 84));
    fill.setColorAt(0.5, hover ? QColor(240, 160, 40) : QColor(214, 128, 24));
    fill.setColorAt(1, hover ? QColor(190, 90, 10) : QColor(150, 66, 8));
    p.setPen(QPen(QColor(255, 240, 200), 2));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), 10, 10);
    p.setFont(face(24, QFont::Black, QStringLiteral("DejaVu Serif")));
    p.setPen(QColor(60, 24, 0, 160));
    p.drawText(QRect(2, 2, w, h), Qt::AlignCenter, QStringLiteral("START GAME"));
    p.setPen(QColor(255, 252, 236));
    p.drawText(QRect(0, 0, w, h), Qt::AlignCenter, QStringLiteral("START GAME"));
    return image;
}

// A plain button of the options column ("Repair game files").
QImage smallButton(int w, int h, const QString& text, bool hover)
{
    QImage image = canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(hover ? kGold : kGoldDark, 1));
    p.setBrush(hover ? QColor(70, 52, 24) : QColor(24, 26, 44));
    // The half-pixel offset puts the 1 px pen on pixel centers, so the antialiased border stays
    // sharp rather than smeared over two pixels.
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 4, 4);
    p.setFont(face(12));
    p.setPen(hover ? QColor(255, 236, 190) : QColor(228, 222, 206));
    p.drawText(QRect(0, 0, w, h), Qt::AlignCenter, text);
    return image;
}

// A 24 px circle inside the 26 px image. Both strokes of the cross run 9 px between 8.5 and 17.5,
// so they cross at the image center, 13. Hover turns the circle red and the cross white.
QImage closeButton(bool hover)
{
    QImage image = canvas(26, 26);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(hover ? QColor(255, 220, 160) : kGoldDark, 1.5));
    p.setBrush(hover ? QColor(170, 40, 30) : QColor(20, 22, 36));
    p.drawEllipse(QRectF(1, 1, 24, 24));
    p.setPen(QPen(hover ? Qt::white : kGold, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8.5, 8.5), QPointF(17.5, 17.5));
    p.drawLine(QPointF(17.5, 8.5), QPointF(8.5, 17.5));
    return image;
}

QImage checkBox(bool checked)
{
    QImage image = canvas(16, 16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kGold, 1));
    p.setBrush(QColor(16, 18, 32));
    p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
    if (checked) {
        p.setPen(QPen(QColor(255, 224, 140), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(3.5, 8), QPointF(6.5, 11.5), QPointF(12.5, 4)}));
    }
    return image;
}

// Only the empty trough; the filled part is drawn from progress_cell.png.
QImage progressBar()
{
    QImage image = canvas(560, 20);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kGoldDark, 1));
    p.setBrush(QColor(18, 16, 28));
    p.drawRoundedRect(QRectF(0.5, 0.5, 559, 19), 4, 4);
    return image;
}

// Every pixel is set below, so no fill is needed. The colour runs from top to bottom with t = y /
// 9: y 0 gives (1.0, 0.86, 0.45) and y 9 gives (1.0, 0.51, 0.10). rgb() makes each pixel fully
// opaque.
QImage progressCell()
{
    // One pixel wide: the bar fills pixel by pixel.
    QImage image(1, 10, QImage::Format_ARGB32);
    for (int y = 0; y < 10; ++y) {
        const double t = y / 9.0;
        image.setPixel(0, y, QColor::fromRgbF(1.0, 0.86 - 0.35 * t, 0.45 - 0.35 * t).rgb());
    }
    return image;
}

// Passing an invalid QColor (the default QColor()) skips the swatch and starts the text at x 8. A
// valid swatch draws an 11 px square and moves the text to x 26. The item is opaque and 220 px
// wide, the same as the list cover. Highlighted items use dark text on gold for contrast.
QImage listItem(const QString& text, const QColor& swatch, bool highlighted)
{
    QImage image(220, 20, QImage::Format_ARGB32);
    image.fill(highlighted ? QColor(200, 150, 60) : QColor(24, 26, 44));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    int x = 8;
    if (swatch.isValid()) {
        p.setPen(QPen(QColor(255, 255, 255, 120), 1));
        p.setBrush(swatch);
        p.drawRoundedRect(QRectF(8.5, 4.5, 11, 11), 2, 2);
        x = 26;
    }
    p.setFont(face(12));
    p.setPen(highlighted ? QColor(30, 16, 0) : QColor(228, 222, 206));
    p.drawText(QRect(x, 0, 200, 20), Qt::AlignLeft | Qt::AlignVCenter, text);
    return image;
}

// Closed-list face: a frame, a 1 px divider at x 195, and a downward triangle 12 px wide with its
// tip at y 16.
QImage listCover()
{
    QImage image = canvas(220, 24);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kGoldDark, 1));
    p.setBrush(QColor(24, 26, 44));
    p.drawRoundedRect(QRectF(0.5, 0.5, 219, 23), 3, 3);
    p.fillRect(QRect(195, 3, 1, 18), kGoldDark);
    p.setPen(Qt::NoPen);
    p.setBrush(kGold);
    p.drawPolygon(QPolygonF({QPointF(202, 9), QPointF(214, 9), QPointF(208, 16)}));
    return image;
}

} // namespace

int main(int argc, char* argv[])
{
    // The application object comes first because QFont and text drawing need a QGuiApplication. A
    // failed mkpath shows up later as save errors.
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo_skin <output folder>\n");
        return 2;
    }
    g_out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(g_out);

    // The right-hand side of &= is always evaluated, so every picture is still attempted after a
    // failure, and the exit code is 1 if any failed. The "_down" names hold the hover state.
    bool ok = save(background(), "background.bmp");
    ok &= save(button(220, 64, false), "begin_up.png");
    ok &= save(button(220, 64, true), "begin_down.png");
    ok &= save(smallButton(220, 24, QStringLiteral("Repair game files"), false), "repair_up.png");
    ok &= save(smallButton(220, 24, QStringLiteral("Repair game files"), true), "repair_down.png");
    ok &= save(closeButton(false), "close_up.png");
    ok &= save(closeButton(true), "close_down.png");
    ok &= save(checkBox(false), "check_off.png");
    ok &= save(checkBox(true), "check_on.png");
    ok &= save(progressBar(), "progress_bar.png");
    ok &= save(progressCell(), "progress_cell.png");
    ok &= save(listCover(), "list_cover.png");
    const char* const resolutions[] = {"800 x 600",  "1024 x 768",  "1280 x 1024",
                                       "1600 x 900", "1920 x 1080", "2560 x 1440"};
    // Files are numbered from 1 (resolution1 to resolution6), each with a plain and an "_on"
    // highlighted version. The loop bound must match the six array entries.
    for (int i = 0; i < 6; ++i) {
        const QString name = QStringLiteral("resolution%1").arg(i + 1);
        ok &= save(listItem(QString::fromLatin1(resolutions[i]), QColor(), false), name + ".png");
        ok &= save(listItem(QString::fromLatin1(resolutions[i]), QColor(), true), name + "_on.png");
    }
    // Names and swatches pair by index. Classic's swatch is the same colour as the highlight fill.
    const char* const styles[] = {"Classic", "Slate", "Rose"};
    const QColor swatches[] = {QColor(200, 150, 60), QColor(120, 128, 140), QColor(230, 130, 170)};
    for (int i = 0; i < 3; ++i) {
        const QString name = QStringLiteral("interface%1").arg(i + 1);
        ok &= save(listItem(QString::fromLatin1(styles[i]), swatches[i], false), name + ".png");
        ok &= save(listItem(QString::fromLatin1(styles[i]), swatches[i], true), name + "_on.png");
    }
    return ok ? 0 : 1;
}
