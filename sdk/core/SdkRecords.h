// The records the SDK's parts pass to each other: web replies, the logged-in user, a publisher's
// addresses and the login configuration with its payment ways.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

namespace sdk {

// Reply envelope of the SDK web service.
struct CommonData
{
    bool success = false;
    QString msg;
    QJsonObject data;
    QString extra;

    static CommonData fromReply(const QJsonObject& reply);
};

// Reply carrying a captcha picture.
struct ImageData : CommonData
{
    QString image;

    static ImageData fromReply(const QJsonObject& reply);
};

// The logged-in user. Empty until the first login of the process; refilled by each login.
struct AccountSession
{
    bool success = false;
    QString msg;
    QJsonObject data;
    QString extra;
    QString user_id;
    QString access_token;
    QString username;
    QString password;
};

// What the game's login callback receives: {"access_token", "user_id"} in the indented form.
QString loginResultText(const AccountSession& session);

// One publisher's web addresses.
struct PublisherProfile
{
    QString name;
    QString language;
    QString unused1;
    QString baseUrl;
    QString forumUrl;
    QString servicePageTemplate;
    QString unused2;
    QString iconUrl;
    QString logoUrl;
};

struct PayWay
{
    QString id;
    QString name;
    QString unused;
};

// Login configuration of the application ("internal/config").
struct LoginConfig
{
    bool success = false;
    QString msg;
    QJsonObject data;
    QString extra;
    QString ip;
    QList<PayWay> payWays;

    static LoginConfig fromReply(const QJsonObject& reply);
    CommonData common() const { return {success, msg, data, extra}; }
};

} // namespace sdk
