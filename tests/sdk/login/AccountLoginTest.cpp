// The account login page, the saved-account drop-down, quick login and registration, driven like a
// player against the sandbox.
#include "sdk/api/AccountWindows.h"
#include "sdk/core/AccountStore.h"
#include "sdk/core/SdkContext.h"
#include "sdk/login/AccountLoginWidget.h"
#include "sdk/login/AccountRegisterWidget.h"
#include "sdk/login/BaseLoginDialog.h"
#include "sdk/login/LoginController.h"
#include "sdk/recovery/BaseForgetPassword.h"
#include "tests/sdk/support/LoginFixture.h"
#include "tests/sdk/support/SdkDriver.h"

#include <QAbstractButton>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>

namespace {

// Adds to LoginFixture the steps that reach the account page. The login window it finds is kept in
// m_window, which openPage and the tests read afterwards.
class AccountLogin : public LoginFixture
{
protected:
    // The login window with the account page laid over the phone page.
    // `viaGameLogin` false: the login window as the automatic login opens it (gameLogin would
    // pick the automatic login once an account is saved).
    AccountLoginWidget* openAccountPage(bool viaGameLogin = true)
    {
        // false shows the login window directly with an empty argument, for tests where a saved
        // account would make gameLogin open the automatic login.
        if (viaGameLogin)
            gameLogin();
        else
            sdk::accountWindows().showLogin(QString());
        // Stored before the checks so openPage can search inside it. A null window makes the
        // helper return null.
        m_window = waitForWindow<BaseLoginDialog>();
        if (!m_window)
            return nullptr;
        // The account page appears only after this button on the login window is clicked.
        click(m_window, "accountLoginButton");
        return openPage<AccountLoginWidget>();
    }
    // Returns the first visible child of type T in m_window, so m_window must be set first. Hidden
    // pages of the same type are skipped, and visibility alone decides which page is current.
    template <typename T> T* openPage()
    {
        for (T* page : m_window->findChildren<T*>())
            if (page->isVisible())
                return page;
        // Records a non-fatal failure and returns null, so each caller checks the result with
        // ASSERT_NE before use.
        ADD_FAILURE() << "no open page";
        return nullptr;
    }

    // Each eye button shows its picture clearly over the field, before and after it is pressed.
    void expectClearEyes(QWidget* page, const std::vector<const char*>& buttons)
    {
        for (const char* name : buttons) {
            SCOPED_TRACE(name);
            auto* eye = child<QAbstractButton>(page, name);
            // An ASSERT here returns from this helper only; the calling test goes on.
            ASSERT_NE(eye, nullptr);
            // darkPixels must reach kEyePictureDarkPixels, so the picture is drawn dark enough to
            // be seen over the field in the first state.
            EXPECT_GE(darkPixels(eye), kEyePictureDarkPixels) << "closed lid";
            click(page, name);
            click(page, name); // normal echo, then password echo with the open eye
            // Compared as a whole string, so any change to the wording of this style sheet breaks
            // the test.
            EXPECT_EQ(eye->styleSheet(), QStringLiteral("image: url(:/new/image/eye_icon.png)"));
            EXPECT_GE(darkPixels(eye), kEyePictureDarkPixels) << "open eye";
        }
    }

    // Set by openAccountPage or Registration::openRegistration, and null until one of them finds a
    // window.
    BaseLoginDialog* m_window = nullptr;
};

// A password login must send a 32-character digest of the typed password in the oauth2/login body.
// The account store must still keep the plain password, in a row marked as not a token login.
TEST_F(AccountLogin, TypedPasswordTravelsAsDigestAndIsStoredPlain)
{
    ASSERT_TRUE(startService());
    // The sandbox returns a non-empty result once the account exists, so an empty one would make
    // the login below fail for an unrelated reason.
    ASSERT_FALSE(m_sandbox->addAccount("player01", "secret99").empty());
    AccountLoginWidget* page = openAccountPage();
    ASSERT_NE(page, nullptr);
    // The account page must cover the window's content frame exactly.
    EXPECT_EQ(page->size(), child<QWidget>(m_window, "contentFrame")->size());
    typeInto(page, "accountEidt", "player01");
    typeInto(page, "passwordEdit", "secret99");
    // Waits for the left image label to hold a picture before the screenshot is taken, so the
    // saved image is not blank.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !child<QLabel>(m_window, "leftImageLabel")->pixmap(Qt::ReturnByValue).isNull(); }));
    saveScreenshot(m_window, "login-account");
    // Without the tick, the login button only shows a toast and sends nothing, as
    // EveryActionWaitsForTheAgreement checks.
    tickAgreement(page);
    click(page, "loginButton");
    ASSERT_TRUE(waitForLogins());

    const QStringList sent = bodies("oauth2/login");
    // Exactly one body means the widget sent one request and did not retry.
    ASSERT_EQ(sent.size(), 1);
    // The digest is bracketed by "&" on both sides, so it must be a whole field in the middle of
    // the body, as in "...&password=<32 characters>&...".
    EXPECT_TRUE(sent[0].contains("&password=" + passwordDigest("secret99") + "&")) << sent[0].toStdString();
    EXPECT_EQ(passwordDigest("secret99").size(), 32);
    const QList<sdk::SavedAccount> saved = sdk::AccountStore::recentAccounts();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].account, QStringLiteral("player01"));
    EXPECT_EQ(saved[0].pass, QStringLiteral("secret99"));
    EXPECT_FALSE(saved[0].isTokenLogin);
    const sdk::AccountSession& session = sdk::sdkContext().session;
    // The game must hear exactly one login, whose text is built from the token and user id left in
    // the session.
    EXPECT_EQ(m_logins, QStringList{expectedLoginText(session.access_token, session.user_id)});
    EXPECT_FALSE(m_window->isVisible());
}

// A wrong password shows the service's message as a toast. The page stays open with both fields as
// typed, and no login is announced or account saved.
TEST_F(AccountLogin, WrongPasswordShowsTheServiceMessageAndKeepsTheForm)
{
    ASSERT_TRUE(startService());
    AccountLoginWidget* page = openAccountPage();
    ASSERT_NE(page, nullptr);
    typeInto(page, "accountEidt", "demo01");
    typeInto(page, "passwordEdit", "wrong-password");
    tickAgreement(page);
    // The toast count is taken before the click, so waitForToast only looks at toasts shown after
    // it.
    const int toasts = shownToasts().size();
    click(page, "loginButton");
    ASSERT_TRUE(waitForToast("账号或密码错误", toasts));
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(child<QLineEdit>(page, "accountEidt")->text(), QStringLiteral("demo01"));
    EXPECT_EQ(child<QLineEdit>(page, "passwordEdit")->text(), QStringLiteral("wrong-password"));
    EXPECT_TRUE(m_logins.isEmpty());
    EXPECT_TRUE(sdk::AccountStore::recentAccounts().isEmpty());
}

// The login counts only once the current-user query after it succeeded, and the user id the game
// hears is the query's. The sandbox's own login reply carries the same id as its query, so the
// login replies here are the test's own.
TEST_F(AccountLogin, TheCurrentUserQueryDecidesTheLoginAndItsUserId)
{
    ASSERT_TRUE(startService());
    // testPost asks the sandbox directly for a token for demo01. Its access token and user id are
    // what the third case expects the query to carry and to report.
    const QJsonObject token = m_sandbox->testPost("token", {{"username", "demo01"}});
    const QString accessToken = token.value("access_token").toString();
    const QString userId = token.value("user_id").toString();
    ASSERT_FALSE(accessToken.isEmpty());
    // 990001 is the user id that the third case's forged login reply claims, so it must differ
    // from the query's id for the test to tell which one won.
    ASSERT_NE(userId, QStringLiteral("990001"));
    // Builds a compact JSON login reply with success true, a message and the given data, as the
    // std::string setFault takes.
    auto loginReply = [](const QJsonValue& data) {
        return QJsonDocument(
                   QJsonObject{{"success", true}, {"msg", QStringLiteral("登录成功")}, {"data", data}})
            .toJson(QJsonDocument::Compact)
            .toStdString();
    };

    // One login attempt, with an optional forged login reply and an optional fault on user/me. A
    // null tokenAsked means "compare with whatever token the login reply left in the session".
    struct Case
    {
        const char* name;
        std::string loginReply;  // empty: the sandbox's own
        const char* userMeFault; // empty: none
        QString tokenAsked;      // the access token the query carries; null: the sandbox's own
        QString toast;           // empty: the login is announced
    };
    // The three cases run in order on one form. The first two fail and leave the window open for
    // the next one. The first keeps the sandbox's login reply but fails the query once with a 502.
    // The second forges a reply whose data is empty, so the query carries an empty token. The
    // third forges a reply claiming 990001 with the real token, and the login must succeed with
    // the query's id.
    const std::vector<Case> cases = {
        {"the query fails after a good login", "", "http-error-json:502*1", QString(),
         QStringLiteral("服务器繁忙，请稍后再试")},
        {"a login reply with an empty data", loginReply(QJsonObject{}), "", QStringLiteral(""),
         QStringLiteral("登录已失效，请重新登录")},
        {"the query's user id wins over the login reply's",
         loginReply(
             QJsonObject{{"user_id", "990001"}, {"username", "demo01"}, {"access_token", accessToken}}),
         "", accessToken, QString()},
    };
    // The form is filled and ticked once. Both failing cases keep the window and its fields, so
    // every later click reuses them.
    AccountLoginWidget* page = openAccountPage();
    ASSERT_NE(page, nullptr);
    typeInto(page, "accountEidt", "demo01");
    typeInto(page, "passwordEdit", "demo123");
    tickAgreement(page);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.loginReply.empty()) {
            // "reply*1" replaces only the next login reply with the case's JSON; later attempts
            // get the sandbox's own again.
            ASSERT_TRUE(m_sandbox->setFault("oauth2/login", "reply*1", c.loginReply));
        }
        // userMeFault is a C string, so its first character tells an empty entry from a set fault.
        if (*c.userMeFault) {
            ASSERT_TRUE(m_sandbox->setFault("user/me", c.userMeFault));
        }
        // Counts taken before the click let the wait below see this attempt's query and this
        // attempt's toasts only.
        const int asked = bodies("user/me").size();
        const int toasts = shownToasts().size();
        click(page, "loginButton");
        // Waits up to ten seconds for a new user/me request. The query is sent in every case, even
        // after a login reply with empty data.
        ASSERT_TRUE(QTest::qWaitFor([&] { return bodies("user/me").size() > asked; }, 10000));
        const sdk::AccountSession& session = sdk::sdkContext().session;
        // isNull tells the first case from the second. A null QString means the session's token,
        // while QStringLiteral("") expects the query to carry "access_token=&".
        const QString tokenAsked = c.tokenAsked.isNull() ? session.access_token : c.tokenAsked;
        // The trailing "&" makes the token a whole field, not just a prefix of a longer value.
        EXPECT_TRUE(bodies("user/me").last().contains("access_token=" + tokenAsked + "&"))
            << bodies("user/me").last().toStdString();
        // Whatever the query says, the login reply is in the session and the account is saved.
        const QList<sdk::SavedAccount> saved = sdk::AccountStore::recentAccounts();
        // Still one row after three attempts with the same account, so saving demo01 again must
        // not add a row.
        ASSERT_EQ(saved.size(), 1);
        EXPECT_EQ(saved[0].account, QStringLiteral("demo01"));
        if (!c.toast.isEmpty()) {
            ASSERT_TRUE(waitForToast(c.toast, toasts));
            // A 300 ms pause after the toast gives a late login announcement time to appear before
            // m_logins is checked.
            QTest::qWait(300);
            EXPECT_TRUE(m_logins.isEmpty());
            EXPECT_TRUE(m_window->isVisible());
            // Even after a failed query, the session holds the token from the login reply.
            EXPECT_EQ(session.access_token, tokenAsked);
            continue;
        }
        ASSERT_TRUE(waitForLogins());
        // The session's user id must be the query's, not the 990001 from the forged login reply.
        EXPECT_EQ(session.user_id.toStdString(), userId.toStdString());
        // Joining with "|" makes a second announcement show up as a mismatch instead of passing
        // unnoticed.
        EXPECT_EQ(m_logins.join("|").toStdString(), expectedLoginText(accessToken, userId).toStdString());
        EXPECT_FALSE(m_window->isVisible());
    }
}

// Twelve password accounts and one newer token account are saved. The drop-down must list nine
// rows, newest first, and fill the form with the newest password account. Picking a row fills the
// form, and deleting a row removes it from the store and the list.
TEST_F(AccountLogin, DropDownListsTenNewestPasswordAccountsAndDeletesRows)
{
    ASSERT_TRUE(startService());
    // A fake clock, 10 seconds later for each save, makes the save order decide recency: user12 is
    // stamped 1700000120 and the token row 1700000130.
    qint64 clock = 1700000000;
    sdk::AccountStore::setClock([&clock] { return clock; });
    for (int i = 1; i <= 12; ++i) {
        clock += 10;
        // Names are zero-padded to two digits (user01 to user12), while passwords are not (pass1
        // to pass12).
        sdk::AccountStore::savePasswordAccount(QStringLiteral("user%1").arg(i, 2, 10, QChar('0')),
                                               QStringLiteral("pass%1").arg(i));
    }
    clock += 10;
    sdk::AccountStore::saveTokenAccount("13900000000", "service-made"); // newest, but never listed
    // The real clock is restored so later saves in this test are not stamped by the lambda.
    sdk::AccountStore::setClock(nullptr);

    AccountLoginWidget* page = openAccountPage();
    ASSERT_NE(page, nullptr);
    // findChild returns the first QListWidget under the page, which the test treats as the
    // drop-down.
    auto* list = page->findChild<QListWidget*>();
    ASSERT_NE(list, nullptr);
    // The list already exists and is filled before the drop button is pressed; it is only hidden.
    EXPECT_TRUE(list->isHidden());
    // The ten newest rows hold the token row and nine password accounts: user12 first.
    ASSERT_EQ(list->count(), 9);
    // Reads the accountLabel text from the widget placed on the given row.
    auto rowText = [&](int row) {
        return child<QLabel>(list->itemWidget(list->item(row)), "accountLabel")->text();
    };
    EXPECT_EQ(rowText(0), QStringLiteral("账号：user12"));
    EXPECT_EQ(rowText(8), QStringLiteral("账号：user04"));
    // 1700000120 seconds after the epoch is in mid-November 2023 in any time zone. Only year and
    // month are checked, so the local day and hour do not matter.
    EXPECT_TRUE(child<QLabel>(list->itemWidget(list->item(0)), "timeLabel")
                    ->text()
                    .startsWith(QStringLiteral("最后登录时间：2023-11-")));
    // The newest password account fills the form.
    EXPECT_EQ(child<QLineEdit>(page, "accountEidt")->text(), QStringLiteral("user12"));
    EXPECT_EQ(child<QLineEdit>(page, "passwordEdit")->text(), QStringLiteral("pass12"));

    click(page, "drop_button");
    EXPECT_TRUE(list->isVisible());
    saveScreenshot(m_window, "login-account-dropdown");
    // Clicks the centre of row 2 (user10) on the viewport, where a QListWidget receives mouse
    // clicks.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(2)).center());
    EXPECT_TRUE(list->isHidden());
    EXPECT_EQ(child<QLineEdit>(page, "accountEidt")->text(), QStringLiteral("user10"));
    EXPECT_EQ(child<QLineEdit>(page, "passwordEdit")->text(), QStringLiteral("pass10"));

    // Deleting a row removes it from the store and the list at once; the form stays.
    click(page, "drop_button");
    // Each row widget carries its own toolButton that deletes that row; row 0 is user12.
    click(list->itemWidget(list->item(0)), "toolButton");
    EXPECT_FALSE(sdk::AccountStore::accountExists("user12"));
    // The token row still counts toward the ten, so removing user12 lets user03 in and the count
    // stays at nine.
    ASSERT_EQ(list->count(), 9); // user03 moved up into the ten
    EXPECT_EQ(rowText(0), QStringLiteral("账号：user11"));
    // The form keeps the account picked earlier, not the new first row.
    EXPECT_EQ(child<QLineEdit>(page, "accountEidt")->text(), QStringLiteral("user10"));
    QTest::qWait(50); // the released row goes in a later pass, without harm
}

// Quick login with an empty form asks oauth2/randomMember for a new account, logs it in and saves
// it as a password row. With a name typed in the form, it logs that account in through
// oauth2/login instead.
TEST_F(AccountLogin, QuickLoginMakesAnAccountOrLogsInTheTypedOne)
{
    ASSERT_TRUE(startService());
    AccountLoginWidget* page = openAccountPage();
    ASSERT_NE(page, nullptr);
    tickAgreement(page);
    click(page, "rapidLoginButton");
    ASSERT_TRUE(waitForLogins());
    ASSERT_EQ(requests("oauth2/randomMember").size(), 1);
    const QString timestamp = requests("oauth2/randomMember")[0].toObject().value("body").toString();
    // The body must end in a 13-digit timestamp, the length of a millisecond count since the
    // epoch.
    EXPECT_TRUE(timestamp.contains(QRegularExpression("&timestamp=[0-9]{13}$"))) << timestamp.toStdString();
    const QList<sdk::SavedAccount> saved = sdk::AccountStore::recentAccounts();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_FALSE(saved[0].isTokenLogin);
    // The saved row is the account the service made, as recorded in the session's username.
    EXPECT_EQ(saved[0].account, sdk::sdkContext().session.username);

    // With a name in the form, "快速登录" logs that account in, not a new one.
    m_logins.clear();
    // An account is saved now, so gameLogin would pick the automatic login; false opens the login
    // window directly.
    page = openAccountPage(false);
    ASSERT_NE(page, nullptr);
    typeInto(page, "accountEidt", "demo01");
    typeInto(page, "passwordEdit", "demo123");
    tickAgreement(page);
    click(page, "rapidLoginButton");
    ASSERT_TRUE(waitForLogins());
    // The count stays at one, so the second quick login made no new account.
    EXPECT_EQ(requests("oauth2/randomMember").size(), 1);
    EXPECT_TRUE(bodies("oauth2/login").last().contains("&username=demo01"))
        << bodies("oauth2/login").last().toStdString();
    EXPECT_TRUE(sdk::AccountStore::accountExists("demo01"));
}

// Login and quick login refuse with a toast until the agreement is ticked. Registration refuses
// with two toasts, no request reaches the service, and the registration page's links open the two
// agreement addresses.
TEST_F(AccountLogin, EveryActionWaitsForTheAgreement)
{
    ASSERT_TRUE(startService());
    // Records each URL the code opens in browser.opened.
    BrowserRecorder browser;
    AccountLoginWidget* page = openAccountPage();
    ASSERT_NE(page, nullptr);
    typeInto(page, "accountEidt", "demo01");
    typeInto(page, "passwordEdit", "demo123");
    for (const char* action : {"loginButton", "rapidLoginButton"}) {
        SCOPED_TRACE(action);
        const int toasts = shownToasts().size();
        click(page, action);
        // mid(toasts) keeps only the toasts this click added: exactly one.
        EXPECT_EQ(shownToasts().mid(toasts), QStringList{"请勾选同意框"});
    }
    click(page, "accountRegisterButton");
    AccountRegisterWidget* registration = openPage<AccountRegisterWidget>();
    ASSERT_NE(registration, nullptr);
    // The registration page takes the place of the account page.
    EXPECT_FALSE(page->isVisible());
    typeInto(registration, "accountEidt", "newplayer");
    const int toasts = shownToasts().size();
    click(registration, "registerButton");
    // One register click shows two toasts, in this order.
    EXPECT_EQ(shownToasts().mid(toasts), QStringList({"请勾选同意框", "请同意用户协议"}));
    // Waits so that any late request would already have reached the sandbox.
    QTest::qWait(300);
    EXPECT_TRUE(requests("oauth2/login").isEmpty());
    EXPECT_TRUE(requests("oauth2/randomMember").isEmpty());
    EXPECT_TRUE(requests("oauth2/register").isEmpty());

    // The links open the two addresses the game gave.
    QWidget* row = child<QWidget>(registration, "agreementWidget");
    click(row, "userAgreementButton");
    click(row, "policyAgreementButton");
    EXPECT_EQ(browser.opened, QList<QUrl>({QUrl("https://agreement.example.com/user"),
                                           QUrl("https://policy.example.com/privacy")}));
}

// Forget password opens the recovery step over the whole account page. Its back button returns to
// the account page, and the phone button then leaves the login window open on the phone page.
TEST_F(AccountLogin, ForgetPasswordOpensTheRecoveryStep)
{
    ASSERT_TRUE(startService());
    AccountLoginWidget* page = openAccountPage();
    ASSERT_NE(page, nullptr);
    click(page, "forget_passwrod_button");
    BaseForgetPassword* recovery = nullptr;
    // The last visible BaseForgetPassword child found is the one checked.
    for (BaseForgetPassword* candidate : page->findChildren<BaseForgetPassword*>())
        if (candidate->isVisible())
            recovery = candidate;
    ASSERT_NE(recovery, nullptr);
    // Equal to page->rect(), so the recovery step sits at the page's origin and fills it.
    EXPECT_EQ(recovery->geometry(), page->rect());
    // No "sdk window pending" line may appear in the debug output.
    EXPECT_TRUE(debugLines().filter("sdk window pending").isEmpty());
    click(recovery, "backBtn"); // back to the account page
    EXPECT_FALSE(recovery->isVisible());
    EXPECT_TRUE(page->isVisible());
    click(page, "phoneLoginButton"); // back to the phone page
    EXPECT_FALSE(page->isVisible());
    // The window stays open after the account page is hidden.
    EXPECT_TRUE(m_window->isVisible());
}

// Checks the single eye on the login page, then both eyes on the registration page.
TEST_F(AccountLogin, EyeButtonsShowTheirPicturesClearly)
{
    ASSERT_TRUE(startService());
    AccountLoginWidget* page = openAccountPage();
    ASSERT_NE(page, nullptr);
    expectClearEyes(page, {"passwordIconButton"});
    saveScreenshot(m_window, "login-account-eye");
    click(page, "accountRegisterButton");
    AccountRegisterWidget* registration = openPage<AccountRegisterWidget>();
    ASSERT_NE(registration, nullptr);
    expectClearEyes(registration, {"passwordIconButton", "passwordAgainIconButton"});
    saveScreenshot(m_window, "login-register-eyes");
}

// Reaches the registration page from the phone page through registerBtnSmall, instead of going
// through the account page.
class Registration : public AccountLogin
{
protected:
    AccountRegisterWidget* openRegistration()
    {
        gameLogin();
        m_window = waitForWindow<BaseLoginDialog>();
        if (!m_window)
            return nullptr;
        click(m_window, "registerBtnSmall");
        return openPage<AccountRegisterWidget>();
    }
    // True once the picture is shown, at least one getCodeImage request went out, and the sandbox
    // holds an answer for this id. False after qWaitFor's default five-second timeout.
    bool waitForCaptcha(AccountRegisterWidget* page, const QString& id)
    {
        auto* picture = child<QLabel>(page, "patternPattern");
        return QTest::qWaitFor([&] {
            return !picture->pixmap(Qt::ReturnByValue).isNull() &&
                   requests("oauth2/getCodeImage").size() > 0 &&
                   !m_sandbox->captchaAnswer(id.toStdString()).empty();
        });
    }
};

// Refusals that need no request come first, then a wrong answer the service refuses, then a new
// captcha. The right answer to that captcha registers the account and logs it in.
TEST_F(Registration, CaptchaRegistersAndLogsTheNewAccountIn)
{
    ASSERT_TRUE(startService());
    AccountRegisterWidget* page = openRegistration();
    ASSERT_NE(page, nullptr);
    const QString firstId = page->captchaId();
    // The captcha id is a lowercase UUID in 8-4-4-4-12 form.
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
                    .match(firstId)
                    .hasMatch());
    ASSERT_TRUE(waitForCaptcha(page, firstId));

    struct Refusal
    {
        const char* password;
        const char* again;
        const char* captcha;
        const char* toast;
    };
    tickAgreement(page);
    typeInto(page, "accountEidt", "newplayer");
    // Checked in order: an empty password, five characters, passwords that differ only in case (so
    // the comparison is case sensitive), and a missing captcha answer. Each shows its own toast.
    const std::vector<Refusal> refusals = {
        {"", "", "", "请输入密码"},
        {"abcde", "abcde", "x", "至少输入6位密码"},
        {"abcdef", "ABCDEF", "x", "请输入相同的密码"},
        {"abcdef", "abcdef", "", "请输入验证码"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.toast);
        typeInto(page, "passwordEdit", r.password);
        typeInto(page, "passwordAgainEidt", r.again);
        typeInto(page, "patternEdit", r.captcha);
        const int toasts = shownToasts().size();
        click(page, "registerButton");
        EXPECT_EQ(shownToasts().mid(toasts), QStringList{r.toast});
    }
    // None of the four refusals sent a register request.
    EXPECT_TRUE(requests("oauth2/register").isEmpty());

    // A wrong answer: the service's message over the page's frame, the form kept.
    typeInto(page, "patternEdit", "zzzz");
    int toasts = shownToasts().size();
    click(page, "registerButton");
    ASSERT_TRUE(waitForToast("验证码错误", toasts));
    EXPECT_EQ(child<QLineEdit>(page, "accountEidt")->text(), QStringLiteral("newplayer"));
    EXPECT_EQ(page->captchaId(), firstId); // a failure loads no new captcha

    // A click on the picture asks for a new one.
    QTest::mouseClick(child<QLabel>(page, "patternPattern"), Qt::LeftButton);
    // The new id is there as soon as the click returns, before the picture is loaded.
    const QString secondId = page->captchaId();
    EXPECT_NE(secondId, firstId);
    ASSERT_TRUE(waitForCaptcha(page, secondId));
    EXPECT_EQ(requests("oauth2/getCodeImage").size(), 2);
    saveScreenshot(m_window, "login-register");
    typeInto(page, "patternEdit", QString::fromStdString(m_sandbox->captchaAnswer(secondId.toStdString())));
    click(page, "registerButton");
    ASSERT_TRUE(waitForLogins());
    const QStringList registered = bodies("oauth2/register");
    // Two bodies: the one refused for "zzzz" and this one.
    ASSERT_EQ(registered.size(), 2);
    // The registration password travels as the same digest the login uses.
    EXPECT_TRUE(registered[1].contains("&password=" + passwordDigest("abcdef") + "&"));
    // The uuid field carries the second captcha id, whose answer was typed.
    EXPECT_TRUE(registered[1].contains("&uuid=" + secondId));
    const QList<sdk::SavedAccount> saved = sdk::AccountStore::recentAccounts();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].account, QStringLiteral("newplayer"));
    EXPECT_EQ(saved[0].pass, QStringLiteral("abcdef"));
    EXPECT_FALSE(saved[0].isTokenLogin);
    EXPECT_FALSE(m_window->isVisible());
}

TEST_F(Registration, CancelShowsThePageUnderneath)
{
    ASSERT_TRUE(startService());
    AccountRegisterWidget* page = openRegistration();
    ASSERT_NE(page, nullptr);
    click(page, "cancleButton");
    EXPECT_FALSE(page->isVisible());
    // Cancel reveals the phone page, the page under registration when it is opened with
    // registerBtnSmall.
    EXPECT_TRUE(child<QWidget>(m_window, "phoneWidget")->isVisible());
}

// The first captcha comes late, after the player already clicked for a new one: the picture
// shown stays the one whose answer the service expects.
TEST_F(Registration, AnEarlierCaptchaPictureDoesNotReplaceTheNewOne)
{
    ASSERT_TRUE(startService());
    // Delays the first captcha reply once by 1.5 s, so the reply to the second request arrives
    // first.
    ASSERT_TRUE(m_sandbox->setFault("oauth2/getCodeImage", "slow:1500*1"));
    // Each handled captcha reply writes a matching "url:" debug line; the count before opening
    // lets the test wait for both replies.
    const QRegularExpression captchaHandled("^url: .*oauth2/getCodeImage$");
    const int handled = debugLines().filter(captchaHandled).size();
    AccountRegisterWidget* page = openRegistration();
    ASSERT_NE(page, nullptr);
    auto* picture = child<QLabel>(page, "patternPattern");
    // Clicked while the first reply is still delayed.
    QTest::mouseClick(picture, Qt::LeftButton);
    const QString secondId = page->captchaId();
    ASSERT_TRUE(waitForCaptcha(page, secondId));
    const QImage shown = picture->pixmap(Qt::ReturnByValue).toImage();
    // Waits until the late first reply has been handled too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return debugLines().filter(captchaHandled).size() == handled + 2; }));
    // Events are processed for 200 ms more, so any picture change the late reply caused would
    // already be applied before the comparison.
    pumpEvents(200);
    EXPECT_EQ(picture->pixmap(Qt::ReturnByValue).toImage(), shown);
    EXPECT_EQ(page->captchaId(), secondId);
}

} // namespace
