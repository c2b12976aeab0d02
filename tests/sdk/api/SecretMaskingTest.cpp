// Password, new passwords and tokens travel to the service but never into a log: the debug
// output, the parameter map shown there, the logged reply and mylog.ini.
#include "sdk/api/SdkApi.h"
#include "sdk/core/HttpUtils.h"
#include "sdk/core/RequestLog.h"
#include "tests/sdk/support/SdkDriver.h"
#include "tests/support/SandboxServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <gtest/gtest.h>

// Logs in with the upper-case hex MD5 of the password, changes the password with the returned
// token, then searches the debug lines and the request log file for every secret sent.
TEST(SecretMasking, NoSecretOfRequestOrReplyReachesAnyLog)
{
    SandboxServer sandbox;
    ASSERT_TRUE(sandbox.start()) << sandbox.error();
    sandbox.writeSdkSettings(QDir::currentPath().toStdString());
    ASSERT_FALSE(sandbox.addAccount("masked01", "Plain-Pass-1").empty());
    sdk::setSdkParameters(0, nullptr, nullptr, "1001", "x", "b", "g", "", "");
    sdk::HttpUtils& client = sdk::HttpUtils::instance();

    const QString digest = QCryptographicHash::hash("Plain-Pass-1", QCryptographicHash::Md5)
                               .toHex()
                               .toUpper(); // what login sends
    QJsonObject login;
    client.post({{"app_id", client.common("app_id")},
                 {"channel", client.common("channel")},
                 {"imei", client.common("imei")},
                 {"version", client.common("version")},
                 {"gamename", client.common("gamename")},
                 {"promote_id", client.common("promote_id")},
                 {"login_type", 1},
                 {"username", "masked01"},
                 {"password", digest}},
                "oauth2/login", [&](const QJsonObject& reply) { login = reply; });
    // waitFor polls until the callback has stored a reply, and an empty object counts as no reply
    // yet.
    ASSERT_TRUE(waitFor([&] { return !login.isEmpty(); }));
    const QString token = login.value("data").toObject().value("access_token").toString();
    ASSERT_FALSE(token.isEmpty()) << QJsonDocument(login).toJson().toStdString(); // the reply carried one

    // Only the arrival of the change-password reply matters, so the log checks below run even if
    // the service refuses the change.
    bool answered = false;
    client.post({{"app_id", client.common("app_id")},
                 {"access_token", token},
                 {"newpwd", "New-Pass-2"},
                 {"newpwd2", "New-Pass-2"}},
                "personal/changePassword", [&](const QJsonObject&) { answered = true; });
    ASSERT_TRUE(waitFor([&] { return answered; }));

    // Plain-Pass-1 never goes over the wire, since login sends only its digest, but it is checked
    // as well so that any logging of it fails.
    const QStringList secrets{digest, token, "New-Pass-2", "Plain-Pass-1"};
    // Both kinds of debug line must be present, or the loop below would pass on empty output.
    ASSERT_FALSE(debugLines().filter("response:").isEmpty());
    ASSERT_FALSE(debugLines().filter("parameters:").isEmpty());
    for (const QString& line : debugLines())
        for (const QString& secret : secrets)
            EXPECT_FALSE(line.contains(secret)) << line.toStdString();
    // Flushing first makes buffered entries reach the file before it is read.
    client.requestLog().flush();
    QFile log(client.requestLog().filePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray logged = log.readAll();
    // Proves the login request was logged at all, so the absence checks that follow are not
    // trivially true.
    EXPECT_TRUE(logged.contains("oauth2"));
    // The file is read as raw bytes, so each secret is compared in its UTF-8 form.
    for (const QString& secret : secrets)
        EXPECT_FALSE(logged.contains(secret.toUtf8())) << secret.toStdString();
}
