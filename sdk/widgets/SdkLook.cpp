#include "sdk/widgets/SdkLook.h"

#include <QBoxLayout>
#include <QFont>
#include <QFontDatabase>
#include <QStringList>
#include <QWidget>

// Outside any namespace, as Q_INIT_RESOURCE requires: the pictures live in this static library,
// whose resource initialiser the linker would otherwise drop.
static void initSdkImages()
{
    Q_INIT_RESOURCE(sdk_images);
}

namespace sdk {

void prepareSdkLook()
{
    static bool prepared = false;
    if (prepared)
        return;
    prepared = true;
    initSdkImages();

    // The forms use Windows font names. Where those fonts are not installed, Chinese text must
    // still come out as Chinese, so each name falls back to the first CJK font found here.
    const QStringList cjkFonts = {
        QStringLiteral("Microsoft YaHei UI"), QStringLiteral("WenQuanYi Micro Hei"),
        QStringLiteral("Noto Sans CJK SC"),   QStringLiteral("Noto Sans SC"),
        QStringLiteral("Source Han Sans SC"), QStringLiteral("Droid Sans Fallback")};
    const QStringList families = QFontDatabase().families();
    QStringList installed;
    for (const QString& font : cjkFonts)
        if (families.contains(font, Qt::CaseInsensitive))
            installed << font;
    if (installed.isEmpty())
        return;
    for (const char* name : {"Microsoft YaHei", "SimSun-ExtB", "Aparajita", "Aharoni", "Angsana New"})
        if (!families.contains(QLatin1String(name), Qt::CaseInsensitive))
            QFont::insertSubstitutions(QLatin1String(name), installed);
}

void placeSdkWindow(QWidget* window, QWidget* hostWidget, QBoxLayout* hostLayout)
{
    if (hostLayout)
        hostLayout->addWidget(window);
    else if (hostWidget)
        window->setParent(hostWidget);
    // After the layout: adding a widget to a layout resets its window flags.
    window->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    window->setAttribute(Qt::WA_TranslucentBackground);
}

} // namespace sdk
