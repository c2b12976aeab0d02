#include "launcher/NoticeModuleLoader.h"

#include "launcher/notice/NoticeView.h"

#include <QCoreApplication>
#include <QHash>
#include <QPluginLoader>

#ifndef SELKA_NOTICE_MODULE
#define SELKA_NOTICE_MODULE ""
#endif

namespace {
QString& pathForTests()
{
    static QString path;
    return path;
}
} // namespace

void prepareNoticeEngineBeforeApplication()
{
    // A browser engine shares its OpenGL contexts with the application's; Qt only makes the
    // shared context when asked before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

QString noticeModulePath()
{
    if (!pathForTests().isEmpty())
        return pathForTests();
    return QCoreApplication::applicationDirPath() + QStringLiteral("/" SELKA_NOTICE_MODULE);
}

void setNoticeModulePathForTests(const QString& path)
{
    pathForTests() = path;
}

NoticeModule* loadNoticeModule(const QString& path)
{
    // A module stays loaded for the rest of the run: a browser engine cannot be unloaded.
    static QHash<QString, NoticeModule*> loaded;
    const auto known = loaded.constFind(path);
    if (known != loaded.constEnd())
        return known.value();
    QPluginLoader loader(path);
    QObject* root = loader.instance();
    NoticeModule* module = qobject_cast<NoticeModule*>(root);
    if (!module) {
        const QString why = root ? QStringLiteral("not a notice module") : loader.errorString();
        qWarning("Notice view module %s not loaded: %s", qPrintable(path), qPrintable(why));
    }
    loaded.insert(path, module);
    return module;
}
