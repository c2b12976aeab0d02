// verifyId after a real login: refusals keep the window, a number the service accepts closes it and
// hands the game the login result text a second time.
#include "sdk/api/corvessaSDK2.h"
#include "sdk/core/SdkContext.h"
#include "sdk/idcard/IdCardWidget.h"
#include "sdk/login/AccountLoginWidget.h"
#include "sdk/login/BaseLoginDialog.h"
#include "tests/sdk/support/AccountFixture.h"

#include <QLabel>
#include <QPushButton>

namespace {

// Fixture that adds a login through the window, plus helpers to open the verification window and
// enter a name.
class RealName : public AccountFixture
{
protected:
    // demo01 logs in through the account page; the game's callback has one text.
    bool logInThroughTheWindow()
    {
        // gameLogin asks for the login window, and the dialog is then found by waiting for a
        // window of that type.
        gameLogin();
        BaseLoginDialog* dialog = waitForWindow<BaseLoginDialog>();
        if (!dialog)
            return false;
        click(dialog, "accountLoginButton");
        // The dialog may hold more than one account page; the last visible one is used.
        AccountLoginWidget* page = nullptr;
        for (AccountLoginWidget* candidate : dialog->findChildren<AccountLoginWidget*>())
            if (candidate->isVisible())
                page = candidate;
        if (!page)
            return false;
        // Field object names are used exactly as they stand in the form.
        typeInto(page, "accountEidt", "demo01");
        typeInto(page, "passwordEdit", "demo123");
        tickAgreement(page);
        click(page, "loginButton");
        // Succeeds once the game's callback has received one login text.
        return waitForLogins(1);
    }
    // Chinese text comes from the input method, not from key codes.
    void typeName(QWidget* window, const QString& name)
    {
        QLineEdit* edit = child<QLineEdit>(window, "nameEdit");
        // Calling clear and then insert replaces the field's text without any key events.
        edit->clear();
        edit->insert(name);
    }
    IdCardWidget* openVerification()
    {
        // verifyId opens the window, and the helper returns null if no such window appears.
        verifyId();
        return waitForWindow<IdCardWidget>();
    }
};

TEST_F(RealName, WrongCheckDigitIsRefusedAndAValidNumberAnnouncesTheLoginAgain)
{
    // The whole flow runs against the sandbox service started by the fixture.
    ASSERT_TRUE(startService());
    ASSERT_TRUE(logInThroughTheWindow());
    IdCardWidget* window = openVerification();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(child<QLabel>(window, "titleLabel")->text(), QStringLiteral("实名认证"));
    // The name's clear button is hidden while the field is empty and shown once text is typed.
    EXPECT_FALSE(child<QPushButton>(window, "nameClaer")->isVisible());
    auto* logo = child<QLabel>(window, "leftImageLabel");
    // The logo may not be set at once, so the test waits up to five seconds for a pixmap before
    // taking the screenshot.
    EXPECT_TRUE(QTest::qWaitFor([logo] { return !logo->pixmap(Qt::ReturnByValue).isNull(); }, 5000));
    saveScreenshot(window, "real-name-window");

    typeName(window, QStringLiteral("张三"));
    EXPECT_TRUE(child<QPushButton>(window, "nameClaer")->isVisible());
    typeInto(window, "idEdit", "110105194912310021"); // check character should be X
    // Toasts are counted before each click, so only those shown after it are checked.
    int toasts = shownToasts().size();
    click(window, "pushButton");
    // The wrong check character is refused after the request was sent, as the two bodies below
    // show. The window stays, the typed name is kept and no second login is announced.
    ASSERT_TRUE(waitForToast(QStringLiteral("身份证号码错误"), toasts));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(child<QLineEdit>(window, "nameEdit")->text(), QStringLiteral("张三"));
    EXPECT_EQ(m_logins.size(), 1);

    typeInto(window, "idEdit", "11010519491231002X");
    toasts = shownToasts().size();
    click(window, "pushButton");
    // An accepted number announces the login a second time, with the same text as the first, built
    // from the session's token and user id.
    ASSERT_TRUE(waitForLogins(2));
    EXPECT_EQ(m_logins[1], m_logins[0]);
    const sdk::AccountSession& session = sdk::sdkContext().session;
    EXPECT_EQ(m_logins[1], expectedLoginText(session.access_token, session.user_id));
    EXPECT_TRUE(shownToasts().mid(toasts).contains(QStringLiteral("实名成功")));
    EXPECT_FALSE(window->isVisible());
    // Two identity requests reached the service: the refused one and the accepted one.
    EXPECT_EQ(bodies("user/identity").size(), 2);

    // The service stores the name and only a masked identity, which keeps the first six and last
    // four characters.
    const QJsonObject user = m_sandbox->testGet("user", {{"username", "demo01"}});
    EXPECT_EQ(user.value("real_name").toString(), QStringLiteral("张三"));
    const QString masked = user.value("identity_masked").toString();
    EXPECT_TRUE(masked.startsWith("110105") && masked.endsWith("002X")) << masked.toStdString();
    EXPECT_NE(masked, QStringLiteral("11010519491231002X"));
}

// No login happens here. Empty fields are refused in order, name first and then number.
TEST_F(RealName, EmptyFieldsAreRefusedBeforeAnythingIsSent)
{
    ASSERT_TRUE(startService());
    IdCardWidget* window = openVerification();
    ASSERT_NE(window, nullptr);
    int toasts = shownToasts().size();
    click(window, "pushButton");
    EXPECT_EQ(shownToasts().mid(toasts), QStringList{QStringLiteral("请输入姓名")});
    typeName(window, QStringLiteral("张三"));
    toasts = shownToasts().size();
    click(window, "pushButton");
    EXPECT_EQ(shownToasts().mid(toasts), QStringList{QStringLiteral("请输入身份证号码")});
    // Neither refusal sent a request.
    EXPECT_TRUE(bodies("user/identity").isEmpty());

    // Without a login the token goes out empty and the service's refusal is shown.
    typeInto(window, "idEdit", "11010519491231002X");
    toasts = shownToasts().size();
    click(window, "pushButton");
    ASSERT_TRUE(waitForToast(QStringLiteral("登录已失效，请重新登录"), toasts));
    // The request still goes out, with an empty access_token first in the sorted body.
    EXPECT_TRUE(bodies("user/identity").value(0).startsWith("access_token=&"));
    EXPECT_TRUE(window->isVisible());
    // No login text reaches the game.
    EXPECT_TRUE(m_logins.isEmpty());
}

} // namespace
