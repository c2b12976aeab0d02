/*
 * Helpers that watch the SDK's windows from outside. A recorder takes the browser's place for web
 * addresses, and toasts are read either from live widgets or from the captured debug lines.
 * Widgets can be saved as pictures or measured for dark pixels.
 */
#include "tests/sdk/support/WindowTestSupport.h"

#include "sdk/widgets/ToastAnimation.h"
#include "tests/sdk/support/SdkDriver.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>

BrowserRecorder::BrowserRecorder()
{
    // While the handler is set, Qt calls the slot named "open" with each URL of these schemes.
    QDesktopServices::setUrlHandler("https", this, "open");
    QDesktopServices::setUrlHandler("http", this, "open");
}

BrowserRecorder::~BrowserRecorder()
{
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("http");
}

QStringList toastTexts()
{
    QStringList texts;
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* toast = qobject_cast<ToastAnimation*>(widget))
            texts << toast->findChild<QLabel*>("label")->text();
    return texts;
}

QStringList shownToasts()
{
    QStringList texts;
    const QString prefix = QStringLiteral("showTip======text===");
    for (const QString& line : debugLines())
        if (line.startsWith(prefix))
            texts << line.mid(prefix.size());
    return texts;
}

QString saveScreenshot(QWidget* widget, const QString& name)
{
    // Kept in the build tree (tests/screenshots) so that a person can look at them after a run.
    const QString folder = QStringLiteral(SELKA_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    const QString path = folder + "/" + name + ".png";
    widget->grab().save(path);
    return path;
}

int darkPixels(QWidget* widget)
{
    QWidget* parent = widget->parentWidget();
    // Grabbing the parent's area under the widget includes the background a translucent widget is
    // drawn over.
    const QImage image = (parent ? parent->grab(widget->geometry()) : widget->grab()).toImage();
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // Opaque enough and darker than mid-grey: pure black counts, while a grey of 128 or a
            // mostly transparent pixel does not.
            if (qAlpha(pixel) > 200 && qGray(pixel) < 128)
                ++dark;
        }
    return dark;
}
