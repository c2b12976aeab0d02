/*
 * Sets up a visible game window and a host widget with its layout, starts a sandbox service, hands
 * all three and the app's parameters to the SDK, and collects what gameLogin's callback receives.
 * SetUp must run before startService, which needs the game window's id and the layout. The request
 * helpers go through m_sandbox, so they need startService to have succeeded. The input helpers
 * find widgets through child(), which already records a failure when a name is missing.
 */
#include "tests/sdk/support/LoginFixture.h"

#include "sdk/api/AccountWindows.h"
#include "sdk/api/SdkApi.h"
#include "sdk/core/AccountStore.h"
#include "sdk/core/SdkContext.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLineEdit>

void LoginFixture::SetUp()
{
    m_hostLayout = new QHBoxLayout(&m_host);
    m_game.setGeometry(100, 50, 1280, 800);
    m_game.show();
    // Waiting for exposure gives winId() a mapped native window to hand the SDK as the game's
    // window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_game));
}

void LoginFixture::TearDown()
{
    // Cleared so that a later case does not inherit this case's login callback.
    sdk::accountWindows().setLoginCallback(nullptr);
}

SandboxConfig LoginFixture::demoConfig()
{
    SandboxConfig config;
    config.demo = true;
    return config;
}

bool LoginFixture::startService(SandboxConfig config)
{
    m_sandbox = std::make_unique<SandboxServer>(config);
    if (!m_sandbox->start()) {
        ADD_FAILURE() << m_sandbox->error();
        return false;
    }
    // Written into the working folder, which the test environment made a fresh game folder.
    m_sandbox->writeSdkSettings(QDir::currentPath().toStdString());
    sdk::setSdkParameters(static_cast<quintptr>(m_game.winId()), &m_host, m_hostLayout, "9999", "game-secret",
                          "com.selka.game", "Selka", "https://policy.example.com/privacy",
                          "https://agreement.example.com/user");
    // One process may run several cases: every case starts from an empty account store.
    QFile::remove(sdk::AccountStore::filePath());
    sdk::AccountStore::openStore();
    return true;
}

void LoginFixture::gameLogin()
{
    sdk::gameLogin([this](const QString& text) { m_logins << text; });
}

QJsonArray LoginFixture::requests(const std::string& path) const
{
    return m_sandbox->testGet("requests", {{"path", path}}).value("requests").toArray();
}

QStringList LoginFixture::bodies(const std::string& path) const
{
    QStringList texts;
    for (const QJsonValue& request : requests(path))
        texts << request.toObject().value("body").toString();
    return texts;
}

bool LoginFixture::waitForLogins(int count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return m_logins.size() >= count; }, timeoutMs);
}

bool LoginFixture::waitForToast(const QString& text, int since, int timeoutMs)
{
    return QTest::qWaitFor([&] { return shownToasts().mid(since).contains(text); }, timeoutMs);
}

void LoginFixture::typeInto(QWidget* parent, const char* field, const QString& text)
{
    QLineEdit* edit = child<QLineEdit>(parent, field);
    if (!edit)
        return;
    edit->setFocus();
    // Select-all then Delete clears any earlier text, so the field ends up holding exactly `text`.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

void LoginFixture::click(QWidget* parent, const char* button)
{
    if (QAbstractButton* target = child<QAbstractButton>(parent, button))
        QTest::mouseClick(target, Qt::LeftButton);
}

void LoginFixture::tickAgreement(QWidget* page)
{
    QWidget* row = child<QWidget>(page, "agreementWidget");
    if (row)
        click(row, "checkButton");
}

QString expectedLoginText(const QString& accessToken, const QString& userId)
{
    // E.g. ("T-1", "42") gives each key on its own line, indented four spaces, then the closing
    // brace and a final newline.
    return QStringLiteral("{\n    \"access_token\": \"%1\",\n    \"user_id\": \"%2\"\n}\n")
        .arg(accessToken, userId);
}
