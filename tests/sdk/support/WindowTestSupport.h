// Helpers for driving SDK windows like a player: the toasts on show, the system browser replaced
// by a recorder, finding widgets by their object names.
#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

// Stands in for the system browser: QDesktopServices hands every https/http address to it.
class BrowserRecorder : public QObject
{
    Q_OBJECT

public:
    BrowserRecorder();
    ~BrowserRecorder() override;
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened << url; }
};

// Texts of the toasts currently alive (over any parent or none).
QStringList toastTexts();
// The texts of all toasts shown since the debug capture began ("showTip======text===" lines).
QStringList shownToasts();

// The named child, failing the test when it is missing or of another type.
template <typename T> T* child(QObject* parent, const char* name)
{
    T* found = parent ? parent->findChild<T*>(QLatin1String(name)) : nullptr;
    EXPECT_NE(found, nullptr) << "no " << name;
    return found;
}

// Saves the widget's picture under the build's tests folder and returns the path.
QString saveScreenshot(QWidget* widget, const QString& name);

// How many pixels of the widget, as drawn over its parent, are clearly dark: a picture a player
// can make out against a light field, rather than a blank or barely tinted button.
int darkPixels(QWidget* widget);

// The eye buttons' pictures at their size: 168 pixels for 14 x 12, of which the open eye and the
// closed lid cover well over this many.
constexpr int kEyePictureDarkPixels = 24;
