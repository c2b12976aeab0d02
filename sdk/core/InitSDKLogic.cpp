/*
 * Starts initSDK's work, all on the host's event loop. connectBox opens one websocket to the local
 * game box and keeps it in sdkContext().boxSocket, so a second call does nothing while it exists.
 * The greeting goes out once the socket connects, and a frame carrying a token becomes the session
 * and ends the connection. init sends the activation report only on the first launch, then asks
 * for the login configuration; its reply is stored only on success but always reaches `done`.
 */
#include "sdk/core/InitSDKLogic.h"

#include "network/WebSocket.h"
#include "platform/ProcessWindow.h"
#include "sdk/core/HttpUtils.h"
#include "sdk/core/SdkContext.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QSettings>

namespace sdk {

QByteArray boxGreeting()
{
    QJsonObject greeting;
    greeting.insert("appId", HttpUtils::instance().common("app_id").toString());
    greeting.insert("processId", QString::number(QCoreApplication::applicationPid()));
    greeting.insert("hwnd", static_cast<qint64>(platform::firstWindowOfProcess()));
    greeting.insert("action", "loginFromBoxGame");
    return QJsonDocument(greeting).toJson(QJsonDocument::Indented);
}

void handleBoxFrame(const QString& text)
{
    // A text that is not a JSON object yields an empty object, which has no token and is ignored.
    const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
    if (!frame.contains("token"))
        return;
    SdkContext& context = sdkContext();
    // The socket is closed and only scheduled for deletion, since this runs inside its own message
    // handler. Clearing the pointer lets a later connectBox open a new one.
    if (network::WebSocket* socket = context.boxSocket) {
        socket->close(network::WebSocketClose::Normal);
        socket->deleteLater();
        context.boxSocket = nullptr;
    }
    AccountSession session;
    // A missing or non-numeric pid reads as 0, so user_id becomes "0".
    session.user_id = QString::number(frame.value("pid").toInt());
    session.access_token = frame.value("token").toString();
    context.session = session;
    context.boxTokenReceived = true;
}

void InitSDKLogic::connectBox()
{
    SdkContext& context = sdkContext();
    if (context.boxSocket)
        return;
    auto* socket = new network::WebSocket();
    context.boxSocket = socket;
    QObject::connect(socket, &network::WebSocket::connected, socket,
                     [socket]() { socket->sendTextMessage(QString::fromUtf8(boxGreeting())); });
    QObject::connect(socket, &network::WebSocket::textMessageReceived, socket,
                     [](const QString& text) { handleBoxFrame(text); });
    // A box that does not open (not running, or hung in the handshake) lets go of the socket, so
    // the next initSDK tries again; one that answered and then hung is said in the debug output.
    QObject::connect(socket, &network::WebSocket::openFailed, socket, [socket](const QString& why) {
        if (socket->openTimedOut())
            qWarning() << "game box:" << why;
        // This clears the shared pointer only if it still names this socket, so a newer socket is
        // never dropped.
        if (sdkContext().boxSocket == socket)
            sdkContext().boxSocket = nullptr;
        socket->deleteLater();
    });
    // A deployment port of 0 falls back to kGameBoxPort.
    const quint16 port = context.deployment.gameBoxPort ? context.deployment.gameBoxPort : kGameBoxPort;
    socket->open(QUrl(QStringLiteral("ws://localhost:%1").arg(port)));
}

void InitSDKLogic::init(std::function<void(const CommonData&)> done)
{
    HttpUtils& client = HttpUtils::instance();
    QVariantMap config;
    for (const char* name : {"app_id", "channel", "imei"})
        config.insert(name, client.common(name));

    // The marker is keyed by organisation "vq" and the app id, so each game reports once per user.
    // It is synced before the post, so a failed report is never sent again.
    QSettings marker(QStringLiteral("vq"), client.common("app_id").toString());
    if (!marker.contains("HasLaunchedBefore")) {
        marker.setValue("HasLaunchedBefore", true);
        marker.sync();
        QVariantMap active;
        active.insert("timestamp", QString::number(QDateTime::currentMSecsSinceEpoch()));
        client.post(active, "data/active", [](const QJsonObject&) {});
    }

    client.post(config, "internal/config", [done](const QJsonObject& reply) {
        const LoginConfig config = LoginConfig::fromReply(reply);
        if (config.success)
            sdkContext().loginConfig = config;
        done(config.common());
    });
}

} // namespace sdk
