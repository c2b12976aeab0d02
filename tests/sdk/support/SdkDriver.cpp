/*
 * Loads the SDK's shared library once and binds its exports. Every recorded callback call and
 * every Qt message are kept in process-wide lists that only grow, and readers such as
 * callbackTexts filter them. It also polls the event loop for tests.
 */
#include "tests/sdk/support/SdkDriver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLibrary>
#include <QThread>
#include <QTime>

#include <cstdio>
#include <functional>

const SdkFunctions& sdkLibrary(std::string* error)
{
    static QLibrary library(QStringLiteral(SELKA_GAME_DIR "/libcorvessaSDK2.so"));
    static SdkFunctions functions;
    static std::string loadError;
    static bool loaded = false;
    if (!loaded) {
        // Set before the load, so a failed load is not retried; each call reports the same error
        // again.
        loaded = true;
        if (!library.load()) {
            loadError = library.errorString().toStdString();
        } else {
            auto bind = [&](auto& slot, const char* name) {
                // Each slot's own pointer type is the cast target. A missing name leaves the slot
                // null and adds to the error, so several can be reported at once.
                slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(library.resolve(name));
                if (!slot)
                    loadError += std::string("missing export ") + name + "; ";
            };
            bind(functions.setSDKParameters, "setSDKParameters");
            bind(functions.initSDK, "initSDK");
            bind(functions.gameLogin, "gameLogin");
            bind(functions.gamePay, "gamePay");
            bind(functions.gameSubmit, "gameSubmit");
            bind(functions.logout, "logout");
            bind(functions.setVuRoUserInfo, "setVuRoUserInfo");
            bind(functions.verifyId, "verifyId");
        }
    }
    if (error)
        *error = loadError;
    return functions;
}

std::string clockText()
{
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")).toStdString();
}

std::vector<CallbackCall>& callbackCalls()
{
    static std::vector<CallbackCall> calls;
    return calls;
}

std::vector<std::string> callbackTexts(const std::string& tag)
{
    std::vector<std::string> texts;
    for (const CallbackCall& call : callbackCalls())
        if (call.tag == tag)
            texts.push_back(call.text);
    return texts;
}

QStringList& debugLines()
{
    static QStringList lines;
    return lines;
}

namespace {

void captureMessage(QtMsgType, const QMessageLogContext&, const QString& text)
{
    debugLines().append(text);
    // Every message type is kept; setting the variable also echoes each line with its time of day
    // to stderr.
    if (qEnvironmentVariableIsSet("SDK_TEST_SHOW_DEBUG"))
        std::fprintf(stderr, "%s %s\n", clockText().c_str(), qPrintable(text));
}

} // namespace

void installDebugCapture()
{
    qInstallMessageHandler(captureMessage);
}

bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        // `done` is checked before the timeout, so it is always tried at least once; each round
        // processes events for up to 10 ms, then sleeps 2 ms.
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

void pumpEvents(int ms)
{
    // Never done, so this always runs the full `ms` of event processing.
    waitFor([] { return false; }, ms);
}
