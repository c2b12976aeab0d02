#include "adapter/QtApplicationLifetime.h"

#include "adapter/ChannelAdapter.h"
#include "platform/MessageHook.h"
#include "platform/ModuleLoader.h"

#include <QApplication>
#include <QFileInfo>
#include <QWidget>

namespace vantrel {

namespace {

QApplication* g_application = nullptr;

void servePostedEvents()
{
    QCoreApplication::sendPostedEvents();
}

} // namespace

void attachToProcess(const void* ownAddress)
{
    const std::string ownFile = platform::moduleFileNameOf(ownAddress);
    // Qt's plug-ins (platform, image formats) ship in the library's folder.
    if (!ownFile.empty())
        QCoreApplication::addLibraryPath(QFileInfo(QString::fromStdString(ownFile)).absolutePath());

    if (QCoreApplication::instance())
        return;
    // Only possible before an application object exists.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);

    platform::installMessageHook(servePostedEvents);
    static int argc = 0;
    static char* argv[] = {nullptr};
    g_application = new QApplication(argc, argv);
    // The application object must outlive every call of the game: keep the library loaded even if
    // the game unloads it.
    if (!ownFile.empty())
        platform::loadModuleFile(ownFile);
    adapterState().ownApplication = true;
}

void detachFromProcess(bool processExiting)
{
    // At the process's exit, libraries and Qt's global objects are already being torn down in an
    // order nobody controls (the platform plug-in may be gone): taking the application down then
    // crashes. The system reclaims everything anyway, so only a real unload deletes it.
    if (!adapterState().ownApplication || !g_application || processExiting)
        return;
    platform::removeMessageHook();
    // Windows first (host widgets and what the SDKs left open), while the application they
    // belong to is still whole.
    qDeleteAll(QApplication::topLevelWidgets());
    delete g_application;
    g_application = nullptr;
}

} // namespace vantrel
