// The SDK's process-wide state: created on first use, never destroyed, touched only on the host's
// UI thread (so nothing here is locked).
#pragma once

#include "sdk/core/SdkRecords.h"

#include <QString>
#include <QTranslator>
#include <QtGlobal>

#include <functional>

class QBoxLayout;
class QWidget;

namespace network {
class WebSocket;
} // namespace network

namespace sdk {

// Where this installation's services are, beyond the publisher profiles compiled in. Filled from
// the override file in the working folder; empty members keep the built-in values.
struct DeploymentOverrides
{
    QString serviceRoot;     // "https://host:port": replaces scheme, host and port of every profile URL
    QString caFile;          // absolute path of extra trusted certificate authorities (PEM)
    quint16 gameBoxPort = 0; // 0: the game box's own port
};

struct SdkContext
{
    PublisherProfile profile;
    QString packageId;
    QString jhAppId;
    QString channelUserField1;
    QString serverId;
    QString serverName;
    QString roleId;
    QString roleName;
    QString policyUrl;
    QString agreementUrl;
    QString channel = QStringLiteral("nimbra");
    LoginConfig loginConfig;
    AccountSession session;
    QBoxLayout* hostLayout = nullptr;
    QWidget* hostWidget = nullptr;
    quintptr gameWindow = 0;
    QTranslator translator;
    network::WebSocket* boxSocket = nullptr;
    bool boxTokenReceived = false;
    DeploymentOverrides deployment;

    // Makes `name` the current publisher when it is one we know, loads its translation and takes
    // its name as the channel.
    void selectProfile(const QString& name);
};

SdkContext& sdkContext();

// Port of the game box on the loopback host.
constexpr quint16 kGameBoxPort = 12132;

} // namespace sdk
