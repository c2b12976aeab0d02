// Password recovery from the account login page's "忘记密码？": SMS and e-mail codes read from the
// sandbox, the new password logging in afterwards, every refusal as a toast, the pages' buttons.
#include "sdk/core/SdkContext.h"
#include "sdk/login/AccountLoginWidget.h"
#include "sdk/login/BaseLoginDialog.h"
#include "sdk/recovery/BaseForgetPassword.h"
#include "sdk/recovery/CustomeServiceView.h"
#include "sdk/recovery/ForgetPasswordController.h"
#include "sdk/recovery/RetrievePasswordWithEmailView.h"
#include "sdk/recovery/RetrievePasswordWithPhoneView.h"
#include "tests/sdk/support/AccountFixture.h"
#include "tests/sdk/support/SdkDriver.h"

#include <QCryptographicHash>
#include <QLabel>
#include <QPushButton>

namespace {

// openChoicePage sets m_dialog and m_loginPage, and the tests read both afterwards, so each test
// calls it before touching either.
class Recovery : public AccountFixture
{
protected:
    // The choice page over the account login page, as the player opens it.
    BaseForgetPassword* openChoicePage()
    {
        gameLogin();
        m_dialog = waitForWindow<BaseLoginDialog>();
        // Each step returns nullptr as soon as its page is missing, so the caller needs only one
        // ASSERT_NE on the result.
        if (!m_dialog)
            return nullptr;
        click(m_dialog, "accountLoginButton");
        m_loginPage = visible<AccountLoginWidget>(m_dialog);
        if (!m_loginPage)
            return nullptr;
        click(m_loginPage, "forget_passwrod_button");
        // The choice page is searched for under the login page, which is why the tests compare its
        // size with m_loginPage's.
        return visible<BaseForgetPassword>(m_loginPage);
    }
    template <typename T> static T* visible(QWidget* parent)
    {
        // findChildren searches all descendants, and the first visible match wins, so hidden pages
        // left over from earlier presses are skipped.
        for (T* page : parent->findChildren<T*>())
            if (page->isVisible())
                return page;
        // A non-fatal failure names the missing class, and the caller's ASSERT then stops the
        // test.
        ADD_FAILURE() << "no open " << T::staticMetaObject.className();
        return nullptr;
    }
    // A press on one of the three rows of the choice page.
    template <typename T> T* pressRow(BaseForgetPassword* choice, const char* row)
    {
        QTest::mousePress(child<QWidget>(choice, row), Qt::LeftButton);
        // The new page is searched for under the choice page, so it has to be created as that
        // page's descendant.
        return visible<T>(choice);
    }
    // Asks for a code, waits for "发送成功", returns the code the sandbox sent.
    std::string requestCode(QWidget* page, const std::string& target)
    {
        // The count taken before the click is handed to waitForToast, so a "发送成功" left over from
        // an earlier request cannot satisfy this wait.
        const int toasts = shownToasts().size();
        click(page, "sendCodeButton");
        // An empty string is returned when the toast never shows, and callers catch that with
        // their six-character size check.
        if (!waitForToast(QStringLiteral("发送成功"), toasts))
            return {};
        // The sandbox keys the code by the phone number or e-mail address it was sent to.
        return m_sandbox->lastCode(target);
    }
    // Whether the account logs in with this password (signed request of the SDK's form).
    bool logsIn(const std::string& password) const
    {
        // The password is sent as the upper-case hex MD5 of its UTF-8 bytes, so any password
        // becomes 32 hex characters.
        const QByteArray digest =
            QCryptographicHash::hash(QByteArray::fromStdString(password), QCryptographicHash::Md5)
                .toHex()
                .toUpper();
        // Only the reply's "success" field decides, and a missing field reads as false.
        return m_sandbox
            ->post("oauth2/login", {{"app_id", "1001"},
                                    {"channel", "nimbra"},
                                    {"imei", "test"},
                                    {"version", "v4.0.0"},
                                    {"gamename", "Selka"},
                                    {"promote_id", ""},
                                    {"login_type", "1"},
                                    {"username", "demo01"},
                                    {"password", digest.toStdString()}})
            .value("success")
            .toBool();
    }
    // The first argument goes to passwordAgainEidt and the second to passwordEidt, matching the
    // upper and lower fields of the refusal cases.
    void fillPasswords(QWidget* page, const QString& upper, const QString& lower)
    {
        typeInto(page, "passwordAgainEidt", upper);
        typeInto(page, "passwordEidt", lower);
    }

    // These stay null until openChoicePage runs, and also when its first step fails.
    BaseLoginDialog* m_dialog = nullptr;
    AccountLoginWidget* m_loginPage = nullptr;
};

TEST_F(Recovery, BySmsTheNewPasswordLogsInAndBothPagesClose)
{
    ASSERT_TRUE(startService());
    BaseForgetPassword* choice = openChoicePage();
    ASSERT_NE(choice, nullptr);
    // The choice page covers exactly the login page's area.
    EXPECT_EQ(choice->size(), m_loginPage->size());
    saveScreenshot(m_dialog, "recovery-choice-page");
    auto* page = pressRow<RetrievePasswordWithPhoneView>(choice, "phoneBtn");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->size(), choice->size());

    typeInto(page, "phoneEdit", "13800000000");
    const std::string code = requestCode(page, "13800000000");
    // ASSERT and not EXPECT, because an empty code means the send failed and the rest of the test
    // would be meaningless.
    ASSERT_EQ(code.size(), 6u);
    auto* send = child<QPushButton>(page, "sendCodeButton");
    // After a successful send the button is disabled, shows a countdown and turns grey.
    EXPECT_FALSE(send->isEnabled());
    // The countdown text is polled for up to 3000 ms, since it need not be set at the moment the
    // toast appears.
    ASSERT_TRUE(QTest::qWaitFor([&] { return send->text() == QStringLiteral("重新发送（59s）"); }, 3000));
    EXPECT_EQ(send->styleSheet(), QStringLiteral("color:grey"));
    typeInto(page, "codeEdit", QString::fromStdString(code));
    fillPasswords(page, "fresh-pass-1", "fresh-pass-1");
    saveScreenshot(m_dialog, "recovery-phone-page");

    const int toasts = shownToasts().size();
    click(page, "confirmBtn");
    ASSERT_TRUE(waitForToast(QStringLiteral("修改密码成功！"), toasts));
    // A successful change closes both recovery pages and leaves the login page showing.
    EXPECT_FALSE(page->isVisible());
    EXPECT_FALSE(choice->isVisible());
    EXPECT_TRUE(m_loginPage->isVisible());
    saveScreenshot(m_dialog, "recovery-done-login-page");
    // The new password is accepted and the old demo123 no longer is.
    EXPECT_TRUE(logsIn("fresh-pass-1"));
    EXPECT_FALSE(logsIn("demo123"));
    // Typed passwords never reach the debug output.
    for (const QString& line : debugLines())
        EXPECT_FALSE(line.contains("fresh-pass-1")) << line.toStdString();
}

TEST_F(Recovery, ByEmailTheNewPasswordLogsIn)
{
    ASSERT_TRUE(startService());
    BaseForgetPassword* choice = openChoicePage();
    ASSERT_NE(choice, nullptr);
    auto* page = pressRow<RetrievePasswordWithEmailView>(choice, "emailBtn");
    ASSERT_NE(page, nullptr);
    typeInto(page, "phoneEdit", "demo@sandbox.test");
    // The e-mail page reuses the object name phoneEdit for its address field.
    EXPECT_EQ(child<QLineEdit>(page, "phoneEdit")->text(), QStringLiteral("demo@sandbox.test"));
    const std::string code = requestCode(page, "demo@sandbox.test");
    ASSERT_EQ(code.size(), 6u);
    typeInto(page, "codeEdit", QString::fromStdString(code));
    // The form's separators, '+', '%', '#' and a space: the service keeps exactly what was typed.
    fillPasswords(page, "a+b c&=%25#", "a+b c&=%25#");
    saveScreenshot(m_dialog, "recovery-email-page");
    const int toasts = shownToasts().size();
    click(page, "confirmBtn");
    ASSERT_TRUE(waitForToast(QStringLiteral("修改密码成功！"), toasts))
        << shownToasts().join(' ').toStdString();
    EXPECT_FALSE(choice->isVisible());
    EXPECT_TRUE(logsIn("a+b c&=%25#"));
    // If "a b c" logs in, a '+' was turned into a space somewhere on the way.
    EXPECT_FALSE(logsIn("a b c"));
    EXPECT_FALSE(logsIn("demo123"));
}

TEST_F(Recovery, EveryRefusedInputIsAToastAndThePageStays)
{
    ASSERT_TRUE(startService());
    BaseForgetPassword* choice = openChoicePage();
    ASSERT_NE(choice, nullptr);
    auto* page = pressRow<RetrievePasswordWithPhoneView>(choice, "phoneBtn");
    ASSERT_NE(page, nullptr);

    // Each case fills all four fields afresh, so nothing typed in one case carries into the next.
    struct Case
    {
        const char* phone;
        const char* code;
        const char* upper; // passwordAgainEidt, sent as newpwd2
        const char* lower; // passwordEidt, sent as newpwd
        const char* toast;
    };
    const Case cases[] = {
        {"", "", "", "", "请输入手机号！"},
        {"13800000000", "", "abcdef", "abcdef", "请输入验证码！"},
        {"13800000000", "123456", "abcdef", "", "请输入密码！"},
        {"13800000000", "123456", "abcdef", "ABCDEF", "请输入相同的密码！"},
        {"13800000000", "123456", "abc", "abc", "至少输入6位密码"},          // the service's text
        {"13800000000", "000000", "abcdef", "abcdef", "验证码错误或已过期"}, // likewise
    };
    for (const Case& c : cases) {
        typeInto(page, "phoneEdit", QString::fromUtf8(c.phone));
        typeInto(page, "codeEdit", QString::fromUtf8(c.code));
        fillPasswords(page, QString::fromUtf8(c.upper), QString::fromUtf8(c.lower));
        const int toasts = shownToasts().size();
        click(page, "confirmBtn");
        EXPECT_TRUE(waitForToast(QString::fromUtf8(c.toast), toasts)) << c.toast;
        // Exactly one new toast means no second message followed the refusal.
        EXPECT_EQ(shownToasts().size(), toasts + 1) << c.toast;
        EXPECT_TRUE(page->isVisible());
    }
    // Only the last two reached the service.
    EXPECT_EQ(bodies("personal/findPwdForPhone").size(), 2);
    // None of the refused attempts changed the password.
    EXPECT_TRUE(logsIn("demo123"));

    // A phone number of other than 11 characters: refused, the button is back.
    typeInto(page, "phoneEdit", "1380000000");
    const int toasts = shownToasts().size();
    click(page, "sendCodeButton");
    // mid(toasts) takes only the toasts from this click, and the list must hold exactly the one
    // refusal.
    EXPECT_EQ(shownToasts().mid(toasts), QStringList{QStringLiteral("请输入正确的手机号！")});
    EXPECT_TRUE(child<QPushButton>(page, "sendCodeButton")->isEnabled());
    EXPECT_EQ(child<QPushButton>(page, "sendCodeButton")->text(), QStringLiteral("发送验证码"));
    // The refusal happens before any SMS request is recorded.
    EXPECT_TRUE(bodies("personal/sendSms").isEmpty());
}

TEST_F(Recovery, PagesButtonsAndTheCustomerServicePicture)
{
    ASSERT_TRUE(startService());
    BaseForgetPassword* choice = openChoicePage();
    ASSERT_NE(choice, nullptr);

    auto* service = pressRow<CustomeServiceView>(choice, "serviceBtn");
    ASSERT_NE(service, nullptr);
    const QString picture = child<QLabel>(service, "label_2")->styleSheet();
    EXPECT_TRUE(picture.contains(":/new/image/custom_service_picture.png"));
    EXPECT_FALSE(QImage(":/new/image/custom_service_picture.png").isNull());
    // The picture is painted: the label is not plain white.
    const QImage shot = child<QLabel>(service, "label_2")->grab().toImage();
    // Every second pixel in each direction is sampled, a quarter of the label, and more than 100
    // non-white samples count as painted.
    int coloured = 0;
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2)
            coloured += shot.pixelColor(x, y) != QColor(Qt::white) ? 1 : 0;
    EXPECT_GT(coloured, 100);
    saveScreenshot(m_dialog, "recovery-customer-service-page");
    click(service, "confirmBtn");
    EXPECT_FALSE(service->isVisible());

    // Each press makes a new page; the closed one is not reused.
    auto* first = pressRow<RetrievePasswordWithEmailView>(choice, "emailBtn");
    ASSERT_NE(first, nullptr);
    click(first, "cancleButton");
    EXPECT_FALSE(first->isVisible());
    auto* second = pressRow<RetrievePasswordWithEmailView>(choice, "emailBtn");
    EXPECT_NE(second, first);
    // Both pages stay children of the choice page, the first only hidden, which is why visible<T>
    // has to skip hidden matches.
    EXPECT_EQ(choice->findChildren<RetrievePasswordWithEmailView*>().size(), 2);

    // Clear and eye buttons of a password row.
    auto* edit = child<QLineEdit>(second, "passwordEidt");
    auto* clear = child<QPushButton>(second, "passwordClearBtn");
    auto* eye = child<QPushButton>(second, "passwordIconButton");
    // The clear button stays hidden while the field is empty and appears once text is typed.
    EXPECT_FALSE(clear->isVisible());
    typeInto(second, "passwordEidt", "abc");
    EXPECT_TRUE(clear->isVisible());
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    EXPECT_GE(darkPixels(eye), kEyePictureDarkPixels); // the pictures stand out from the field
    // Each eye click toggles the echo mode and swaps the icon, and two clicks restore the starting
    // state.
    QTest::mouseClick(eye, Qt::LeftButton);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(eye->styleSheet(), QStringLiteral("image: url(:/new/image/eyebrow_icon.png)"));
    QTest::mouseClick(eye, Qt::LeftButton);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(eye->styleSheet(), QStringLiteral("image: url(:/new/image/eye_icon.png)"));
    EXPECT_GE(darkPixels(eye), kEyePictureDarkPixels);
    // Clearing empties the field and hides the clear button again.
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_TRUE(edit->text().isEmpty());
    EXPECT_FALSE(clear->isVisible());

    // The back arrow uncovers the login page.
    click(choice, "backBtn");
    EXPECT_FALSE(choice->isVisible());
    EXPECT_TRUE(m_loginPage->isVisible());
}

// The answers are checked right after the calls with no wait, so each refusal callback must have
// run before its call returned.
TEST(ForgetPasswordControllerTest, RefusalsAreAnsweredBeforeTheCallReturns)
{
    ForgetPasswordController controller;
    QStringList answers;
    const auto record = [&answers](const sdk::CommonData& outcome) {
        EXPECT_FALSE(outcome.success);
        answers << outcome.msg;
    };
    // Both a 10-character and a 12-character number are refused.
    controller.sendPhoneCode("1234567890", record);
    controller.sendPhoneCode("123456789012", record);
    controller.sendEmailCode("", record);
    // An empty address is reported before the empty code and password fields.
    controller.findPasswordByEmail("", "", "", "", record);
    // "Secret1" and "secret1" differ only in case, and they are refused as different.
    controller.findPasswordByPhone("1", "2", "Secret1", "secret1", record);
    // The one-character phone and code are not what is refused here; the empty passwords are.
    controller.findPasswordByPhone("1", "2", "", "", record);
    EXPECT_EQ(answers, QStringList({"请输入正确的手机号！", "请输入正确的手机号！", "请输入邮箱！",
                                    "请输入邮箱！", "请输入相同的密码！", "请输入密码！"}));
}

} // namespace
