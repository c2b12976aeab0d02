// One run of the SDK request benchmark: loads corvessaSDK2 like the channel adapter, times the
// first setSDKParameters (device identity included), then sends N role reports one after another
// through the SDK and the very same bodies through one curl process (connection reused), both
// against the sandbox on loopback over HTTPS. Prints "key value" lines for bench/sdk_requests.sh.
#include "tests/support/SandboxServer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QLibrary>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

using Callback = void (*)(char*);
// g_done counts every answer, success or failure, and g_failed counts only failures; the waits
// below compare g_done with the number of answers expected so far, so both callbacks must raise
// it.
int g_done = 0;
int g_failed = 0;
void onSuccess(char*)
{
    ++g_done;
}
void onFailure(char*)
{
    ++g_done, ++g_failed;
}
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

char* text(const char* value)
{
    return const_cast<char*>(value);
}

// Runs the event loop in passes until done() holds, checking the clock between passes; returns
// false once more than timeoutMs milliseconds have passed without a final check of done().
bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// A curl config value in double quotes.
QByteArray quoted(const QString& value)
{
    // Puts a backslash before each double quote and backslash of the UTF-8 bytes, so a"b becomes
    // "a\"b".
    QByteArray out = "\"";
    for (char c : value.toUtf8()) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

} // namespace

int main(int argc, char** argv)
{
    // atoi gives 0 for text that is not a number, and then no report is sent.
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    QTemporaryDir home;
    // Points the home and config folders into the temporary folder, so whatever the SDK stores
    // there goes away with it; this must come before QApplication.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QDir::setCurrent(home.path());
    qInstallMessageHandler(quiet); // the SDK's debug lines are not what is measured here
    QApplication app(argc, argv);

    SandboxServer sandbox;
    if (!sandbox.start()) {
        std::fprintf(stderr, "sandbox: %s\n", sandbox.error().c_str());
        return 1;
    }
    // An empty user id or token means the sandbox could not make the session, and the run stops
    // before the game box starts.
    const std::string userId = sandbox.addAccount("bench01", "bench-password");
    const std::string token =
        sandbox.testPost("token", {{"username", "bench01"}}).value("access_token").toString().toStdString();
    GameBoxProcess box;
    if (userId.empty() || token.empty() || !box.start({"--token", token, "--pid", userId})) {
        std::fprintf(stderr, "could not prepare the session\n");
        return 1;
    }
    // The settings send the SDK to the game box's port.
    sandbox.writeSdkSettings(home.path().toStdString(), {{"gameBoxPort", box.port()}});

    QLibrary library(SELKA_GAME_DIR "/libcorvessaSDK2.so");
    auto setParameters =
        reinterpret_cast<void (*)(void*, void*, void*, char*, char*, char*, char*, char*, char*, char*)>(
            library.resolve("setSDKParameters"));
    auto initSdk = reinterpret_cast<void (*)(Callback, Callback)>(library.resolve("initSDK"));
    auto gameLogin = reinterpret_cast<void (*)(Callback, Callback)>(library.resolve("gameLogin"));
    auto gameSubmit =
        reinterpret_cast<void (*)(int, char*, char*, char*, char*, char*, char*, Callback, Callback)>(
            library.resolve("gameSubmit"));
    if (!setParameters || !initSdk || !gameLogin || !gameSubmit) {
        std::fprintf(stderr, "%s\n", qPrintable(library.errorString()));
        return 1;
    }

    QElapsedTimer hold;
    // Only the first setSDKParameters is timed, with whatever device identity work it does.
    hold.start();
    setParameters(nullptr, nullptr, nullptr, text("1001"), text("x"), text("bench"), text("Bench"), text(""),
                  text(""), nullptr);
    const double firstSetMs = hold.nsecsElapsed() / 1e6;

    initSdk(onSuccess, onFailure);
    std::string line;
    // Reads the game box's lines until one starts with "closed" or an empty line comes back;
    // either ends the loop.
    while ((line = box.readLine(5000)).rfind("closed", 0) != 0 && !line.empty()) {
    }
    // initSDK's answer is the first one counted, so g_done reaches 1.
    waitUntil([] { return g_done == 1; }, 10000);
    gameLogin(onSuccess, nullptr);
    // Counters start again from zero, so the answer to report i brings g_done to i + 1, and the
    // sandbox's record of requests is cleared before the timed reports.
    g_done = g_failed = 0;
    sandbox.testPost("requests/clear");

    QElapsedTimer sdkTimer;
    sdkTimer.start();
    for (int i = 0; i < count; ++i) {
        const QByteArray level = QByteArray::number(i + 1);
        gameSubmit(3, text("s1"), text("一区"), text("r1"), text("Bench&Hero"),
                   const_cast<char*>(level.data()), text("1700000000"), onSuccess, onFailure);
        // Each report waits for its answer before the next is sent; for example, i = 0 waits until
        // g_done is 1.
        if (!waitUntil([i] { return g_done == i + 1; }, 10000)) {
            std::fprintf(stderr, "report %d got no answer\n", i);
            return 1;
        }
    }
    const double sdkMs = sdkTimer.nsecsElapsed() / 1e6;
    // Taken before curl runs, since only the SDK's callbacks change g_failed.
    const int sdkFailed = g_failed;

    // The bodies exactly as the service received them, sent again by curl over one connection.
    const QJsonArray received =
        sandbox.testGet("requests", {{"path", "data/level"}}).value("requests").toArray();
    QFile config(home.path() + "/curl.cfg");
    config.open(QIODevice::WriteOnly);
    const QByteArray url = quoted(QString::fromStdString(sandbox.root()) + "/data/level");
    // One curl config entry per received body, joined by "next", so one curl process sends them
    // all in order.
    for (int i = 0; i < received.size(); ++i) {
        if (i)
            config.write("next\n");
        config.write("url = " + url +
                     "\ndata-binary = " + quoted(received[i].toObject().value("body").toString()) +
                     "\ncacert = " + quoted(QString::fromStdString(sandbox.caFile())) +
                     "\nsilent\nshow-error\noutput = \"/dev/null\"\nwrite-out = \"%{http_code}\\n\"\n");
    }
    config.close();
    QProcess curl;
    QElapsedTimer curlTimer;
    curlTimer.start();
    curl.start("curl", {"-K", config.fileName()});
    curl.waitForFinished(300000);
    const double curlMs = curlTimer.nsecsElapsed() / 1e6;
    // write-out prints one status per line, so this counts the "200" answers.
    const int curlOk = QString::fromUtf8(curl.readAllStandardOutput()).count("200");

    std::printf("requests %d\n", count);
    std::printf("sdk_failed %d\n", sdkFailed);
    std::printf("curl_ok %d\n", curlOk);
    std::printf("first_set_parameters_ms %.3f\n", firstSetMs);
    // Totals over all N requests, not per request.
    std::printf("sdk_total_ms %.1f\n", sdkMs);
    std::printf("curl_total_ms %.1f\n", curlMs);
    return 0;
}
