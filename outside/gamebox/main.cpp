// gamebox-standin: the local game box as the SDK meets it, for tests, the demo and game programmers.
#include "network/HttpClient.h"
#include "outside/gamebox/GameBoxServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

#include <cstdio>

namespace {

// Asks the SDK sandbox for a fresh token of an account, so the box hands the SDK a login the
// service accepts. Goes through the network layer (libcurl), which the Windows build has with
// TLS, unlike Qt's network code there. Returns false with `error` set.
bool tokenFromSandbox(const QString& root, const QString& account, const QString& caFile,
                      GameBoxOptions& options, QString& error)
{
    QUrl url(root + (root.endsWith('/') ? "" : "/") + "__sandbox/token");
    url.setQuery(QUrlQuery{{"username", account}});
    HttpRequest request(url.toString(QUrl::FullyEncoded).toStdString());
    request.method = HTTP_METHOD_POST;
    // The account in the form body too: a POST carries a body, which the service reads.
    request.body = url.query(QUrl::FullyEncoded).toStdString();
    request.headers["Content-Type"] = "application/x-www-form-urlencoded";
    request.caFile = caFile.toStdString();
    request.timeoutMs = 30000;
    // Blocks until the response or the 30 s timeout; the application's event loop is not running
    // yet at this point.
    const HttpResponse response = PerformHttpRequest(request);
    // A failed request or a body that is not a JSON object yields an empty object, so "success"
    // reads false and the error branch is taken.
    const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(response.body)).object();
    if (!object.value("success").toBool()) {
        // The message combines the network layer's result name with the HTTP status.
        error = QString::fromLatin1(HttpResultName(response.result)) + " (HTTP " +
                QString::number(response.status) + ")";
        return false;
    }
    options.token = object.value("access_token").toString();
    // user_id is read as a JSON string; a JSON number or non-numeric text converts to 0.
    options.pid = object.value("user_id").toString().toLongLong();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("gamebox-standin");
    QTextStream out(stdout);
    QTextStream err(stderr);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        "A stand-in for the local game box (not part of the game): a websocket server on the loopback host "
        "that answers the SDK's greeting with a login token frame. The chosen port is the first line of "
        "standard output; every greeting follows as one line.");
    parser.addHelpOption();
    parser.addOptions({
        {"port", "Port on the loopback host (default 12132; 0 picks a free port).", "port", "12132"},
        {"token", "Token to hand out (default: a random one).", "token"},
        {"pid", "Player id sent as \"pid\"; without it the frame has no \"pid\".", "pid"},
        {"never", "Take greetings but never answer."},
        {"delay", "Milliseconds between greeting and answer.", "ms", "0"},
        {"noise", "Send a non-JSON frame and a frame without \"token\" before the token."},
        {"from-sandbox", "Get token and pid of --account from the SDK sandbox at this root URL.", "url"},
        {"account", "Sandbox account whose token the box hands out.", "name"},
        {"ca", "Extra CA certificate (PEM) to trust for --from-sandbox.", "file"},
    });
    // Handles --help and rejects unknown options before any value is read.
    parser.process(app);

    GameBoxOptions options;
    bool ok = true;
    // A non-numeric --port ends the program with exit code 2 before anything listens.
    options.port = static_cast<quint16>(parser.value("port").toUInt(&ok));
    if (!ok) {
        err << "gamebox-standin: bad --port" << Qt::endl;
        return 2;
    }
    // A non-numeric --delay becomes 0, an answer at once.
    options.delayMs = parser.value("delay").toInt();
    options.never = parser.isSet("never");
    options.noise = parser.isSet("noise");
    // Without --token each run gets a random token of 32 hex digits.
    options.token =
        parser.isSet("token") ? parser.value("token") : QUuid::createUuid().toString(QUuid::Id128);
    if (parser.isSet("pid")) {
        options.pid = parser.value("pid").toLongLong(&ok);
        if (!ok) {
            err << "gamebox-standin: bad --pid" << Qt::endl;
            return 2;
        }
    }
    // Runs after --token and --pid are read, so the sandbox's token and pid replace them.
    if (parser.isSet("from-sandbox")) {
        QString error;
        // With --account missing, tokenFromSandbox is not called and error stays empty, which
        // selects the "--account missing" text.
        if (!parser.isSet("account") ||
            !tokenFromSandbox(parser.value("from-sandbox"), parser.value("account"), parser.value("ca"),
                              options, error)) {
            err << "gamebox-standin: no token from the sandbox: "
                << (error.isEmpty() ? "--account missing" : error) << Qt::endl;
            return 1;
        }
    }

    GameBoxServer server(options, out);
    const quint16 port = server.listen();
    if (port == 0) {
        err << "gamebox-standin: cannot listen on port " << options.port << ": " << server.errorString()
            << Qt::endl;
        return 1;
    }
    // The port goes out first and is flushed by Qt::endl, so a test can read it before connecting;
    // with --port 0 this is the only way to learn it.
    out << port << Qt::endl;
    // Runs the event loop that serves connections; greetings and answers are printed from there.
    return app.exec();
}
