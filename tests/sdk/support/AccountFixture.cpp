/*
 * Account-case helpers on top of LoginFixture, all driven through one sandbox and the process-wide
 * SDK context. TearDown empties that context after every test so a session or login configuration
 * cannot carry into the next. startWithConfig must come first when a case needs the payment ways,
 * since it starts the sandbox and then runs the SDK's init against it. signIn writes a sandbox
 * token straight into the shared session, and decodeQr and requestCount inspect output the tests
 * produce.
 */
#include "tests/sdk/support/AccountFixture.h"

#include "sdk/core/InitSDKLogic.h"
#include "sdk/core/SdkContext.h"

#include <QDir>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>

void AccountFixture::TearDown()
{
    // sdkContext returns a reference to state shared by every test, so each field a case can set
    // is emptied here, before the base teardown runs.
    sdk::SdkContext& context = sdk::sdkContext();
    context.session = {};
    context.loginConfig = {};
    for (QString* value : {&context.jhAppId, &context.packageId, &context.channelUserField1,
                           &context.serverId, &context.serverName, &context.roleId, &context.roleName})
        value->clear();
    LoginFixture::TearDown();
}

bool AccountFixture::startWithConfig(SandboxConfig config)
{
    if (!startService(std::move(config)))
        return false;
    bool done = false;
    bool success = false;
    sdk::InitSDKLogic logic;
    // The callback only records the outcome. The wait below gives it up to 10000 ms, and a timeout
    // and a failed result are reported the same way.
    logic.init([&](const sdk::CommonData& result) {
        done = true;
        success = result.success;
    });
    if (!QTest::qWaitFor([&] { return done; }, 10000) || !success) {
        ADD_FAILURE() << "no login configuration";
        return false;
    }
    return true;
}

bool AccountFixture::signIn(const std::string& username)
{
    // The token comes from the sandbox's test endpoint, so no login request and no login window is
    // involved.
    const QJsonObject token = m_sandbox->testPost("token", {{"username", username}});
    if (!token.value("success").toBool()) {
        ADD_FAILURE() << "no token for " << username;
        return false;
    }
    sdk::AccountSession& session = sdk::sdkContext().session;
    // These fields are filled as a successful login would fill them, so later code sees demo01 as
    // logged in.
    session.success = true;
    session.user_id = token.value("user_id").toString();
    session.access_token = token.value("access_token").toString();
    session.username = QString::fromStdString(username);
    return true;
}

QString AccountFixture::decodeQr(const QImage& image)
{
    // The temporary directory and the saved PNG are removed when this function returns, which is
    // only after zbarimg has finished or timed out.
    QTemporaryDir dir;
    const QString file = dir.filePath("code.png");
    if (!image.save(file))
        return {};
    QProcess zbar;
    zbar.start("zbarimg", {"--quiet", "--raw", file});
    // A start failure and a run longer than 10000 ms both give an empty string, the same answer as
    // an image with no code.
    if (!zbar.waitForFinished(10000))
        return {};
    // --raw prints only the decoded text, and trimmed drops the trailing newline.
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

int AccountFixture::requestCount(const std::string& path, const QString& needle) const
{
    // With the default empty needle, contains is true for every body, so the count is simply the
    // number of requests to the path.
    int count = 0;
    for (const QString& body : bodies(path))
        count += body.contains(needle) ? 1 : 0;
    return count;
}
