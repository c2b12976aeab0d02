// One run of the SDK login benchmark: loads corvessaSDK2 like the channel adapter and, N times,
// times gameLogin until the login window has painted for the first time, then a phone login from
// the click on "登录/注册" until the game's login callback (code sent and typed beforehand), against
// the sandbox on loopback over HTTPS. Prints "key value" lines (medians of the N) for
// bench/sdk_requests.sh.
#include "bench/sdk/BenchHost.h"
#include "tests/support/SandboxServer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLibrary>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Callback = void (*)(char*);
int g_logins = 0;
void onLogin(char*)
{
    ++g_logins;
}

// Notes when a widget of the named class receives its first paint event.
class FirstPaint : public QObject
{
public:
    bool painted = false;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint &&
            qstrcmp(watched->metaObject()->className(), "BaseLoginDialog") == 0)
            painted = true;
        return false;
    }
};

QWidget* visibleWindow(const char* className)
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && qstrcmp(widget->metaObject()->className(), className) == 0)
            return widget;
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 10;
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DOCUMENTS_DIR", (home.path() + "/Documents").toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QDir::setCurrent(home.path());
    qInstallMessageHandler(quiet);
    QApplication app(argc, argv);

    SandboxConfig config;
    config.demo = true;
    SandboxServer sandbox(config);
    if (!sandbox.start()) {
        std::fprintf(stderr, "sandbox: %s\n", sandbox.error().c_str());
        return 1;
    }
    sandbox.writeSdkSettings(home.path().toStdString(), {{"gameBoxPort", 1}});

    QLibrary library(SELKA_GAME_DIR "/libcorvessaSDK2.so");
    auto setParameters =
        reinterpret_cast<void (*)(void*, void*, void*, char*, char*, char*, char*, char*, char*, char*)>(
            library.resolve("setSDKParameters"));
    auto gameLogin = reinterpret_cast<void (*)(Callback, Callback)>(library.resolve("gameLogin"));
    if (!setParameters || !gameLogin) {
        std::fprintf(stderr, "%s\n", qPrintable(library.errorString()));
        return 1;
    }
    setParameters(nullptr, nullptr, nullptr, text("1001"), text("x"), text("bench"), text("Bench"), text(""),
                  text(""), nullptr);
    const QString store = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
                          "/PCsdk_nimbra_nimbra Files/UserInfo.db";

    FirstPaint paint;
    app.installEventFilter(&paint);
    std::vector<double> windowMs, loginMs;
    for (int i = 0; i < count; ++i) {
        QFile::remove(store); // no saved account: gameLogin opens the login window
        paint.painted = false;
        QElapsedTimer timer;
        timer.start();
        gameLogin(onLogin, nullptr);
        if (!waitUntil([&] { return paint.painted; }, 10000)) {
            std::fprintf(stderr, "the login window was not painted\n");
            return 1;
        }
        windowMs.push_back(timer.nsecsElapsed() / 1e6);

        QWidget* window = visibleWindow("BaseLoginDialog");
        const QString phone = QStringLiteral("1390000%1").arg(1000 + i);
        window->findChild<QLineEdit*>("phoneEdit")->setText(phone);
        window->findChild<QAbstractButton*>("sendCodeButton")->click();
        if (!waitUntil([&] { return !sandbox.lastCode(phone.toStdString()).empty(); }, 10000)) {
            std::fprintf(stderr, "no code was sent\n");
            return 1;
        }
        window->findChild<QLineEdit*>("codeEdit")
            ->setText(QString::fromStdString(sandbox.lastCode(phone.toStdString())));
        window->findChild<QWidget*>("agreementWidget")->findChild<QAbstractButton*>("checkButton")->click();
        const int before = g_logins;
        timer.restart();
        window->findChild<QAbstractButton*>("loginButton")->click();
        if (!waitUntil([&] { return g_logins > before; }, 10000)) {
            std::fprintf(stderr, "the phone login did not reach the game\n");
            return 1;
        }
        loginMs.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("login_window_ms %.3f\n", median(windowMs));
    std::printf("phone_login_ms %.3f\n", median(loginMs));
    return 0;
}
