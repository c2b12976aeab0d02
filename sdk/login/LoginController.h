// The account requests behind the login windows: account, phone and quick login, the current-user
// query; what each reply does to the session and the saved accounts; how a finished login is
// announced to the game. Shows nothing itself.
//
// The session update and the store write of a login happen in the reply handling itself, so they
// happen even when the window that asked has gone; the window's own callback is the caller's to
// guard (see sdk/widgets/WindowGuard.h).
#pragma once

#include "sdk/core/SdkRecords.h"

#include <QJsonObject>
#include <QObject>
#include <QVariantMap>

#include <functional>
#include <initializer_list>

class QWidget;

class LoginController : public QObject
{
    Q_OBJECT

public:
    using Callback = std::function<void(const sdk::CommonData&)>;

    explicit LoginController(QObject* parent = nullptr);

    // "oauth2/login". `hashPassword`: send the upper-case MD5 of the password (typed passwords,
    // fresh accounts, saved password rows) or the text unchanged (saved token rows).
    void login(const QString& username, const QString& password, Callback callback, bool hashPassword);
    // "oauth2/mobileVerifyCodeLogin"; the phone is saved with the service's password as a token row.
    void phoneLogin(const QString& phone, const QString& verifyCode, Callback callback);
    // "oauth2/sendMobileVerifyCode" with sms_type "phone_login".
    void sendPhoneLoginCode(const QString& phone, Callback callback);
    // "oauth2/randomMember", then a login with the account it made.
    void quickLogin(Callback callback);
    // "user/me".
    void fetchCurrentUser(const QString& accessToken, Callback callback);
};

// Reads a login reply (success, msg, and from a "data" object username, user_id, access_token,
// password as strings; any other JSON type reads as empty).
sdk::AccountSession parseLoginReply(const QJsonObject& reply);

// A new request map holding the named common request fields (a missing one as empty text).
QVariantMap commonRequestFields(std::initializer_list<const char*> names);

// Upper-case hex MD5 of the text's UTF-8 bytes: how a typed password travels.
QString passwordDigest(const QString& password);

namespace sdk {

// What the login windows get from whoever opens them, and hand on to the pages and windows they
// open in turn: what follows a successful login (the login window is closed by then), and how
// password recovery is laid over the account login page.
struct LoginHooks
{
    std::function<void()> loggedIn;
    std::function<void(QWidget* accountLoginPage)> openRecovery;
};

} // namespace sdk

// Closes the login window, then runs the hooks' loggedIn (when there is one).
void announceLogin(QWidget* loginWindow, const sdk::LoginHooks& hooks);
