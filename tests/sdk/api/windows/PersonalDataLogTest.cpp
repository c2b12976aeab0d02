// What the player types about themselves (identity-card number, legal name, phone number, e-mail
// address, the codes sent to them) travels to the service but into no log: not mylog.ini, not the
// debug output, not the sandbox's log. A phone keeps its last four digits there.
#include "sdk/api/corvessaSDK2.h"
#include "sdk/core/HttpUtils.h"
#include "sdk/core/SdkContext.h"
#include "sdk/idcard/IdCardWidget.h"
#include "sdk/login/BaseLoginDialog.h"
#include "sdk/login/LoginController.h"
#include "sdk/recovery/ForgetPasswordController.h"
#include "tests/sdk/support/AccountFixture.h"
#include "tests/sdk/support/SdkDriver.h"

#include <QFile>
#include <QRegularExpression>
#include <QUrl>

namespace {

class PersonalDataLog : public AccountFixture
{
protected:
    // Runs one recovery controller call and waits for its outcome.
    template <typename Call> sdk::CommonData recover(Call call)
    {
        ForgetPasswordController controller;
        sdk::CommonData outcome;
        bool answered = false;
        call(controller, [&](const sdk::CommonData& result) {
            outcome = result;
            answered = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, 10000));
        return outcome;
    }
};

// Every place where `text` shows `value`, as a reader of the log would find it: also inside a
// longer word (a user name made of the phone number, "m13912345678").
QStringList occurrences(const QString& text, const QString& value)
{
    QStringList found;
    for (int at = text.indexOf(value); at >= 0; at = text.indexOf(value, at + 1))
        found << text.mid(std::max(0, at - 40), value.size() + 80);
    return found;
}

// The phone's mask with exactly its last four digits, not a longer run that merely starts so.
bool showsLastFour(const QString& text, const QString& phone)
{
    const QRegularExpression shown("(?<![*0-9])\\*{6}" + phone.right(4) + "(?![0-9])");
    return text.contains(shown);
}

TEST_F(PersonalDataLog, RealNamePhoneLoginAndRecoveryLeaveNoTypedValueInAnyLog)
{
    ASSERT_TRUE(startService());
    const QString phone = "13800000000", email = "demo@sandbox.test";
    const QString legalName = QStringLiteral("张三"), identity = "11010519491231002X";

    // A phone login through the login window.
    gameLogin();
    BaseLoginDialog* login = waitForWindow<BaseLoginDialog>();
    ASSERT_NE(login, nullptr);
    typeInto(login, "phoneEdit", phone);
    int toasts = shownToasts().size();
    click(login, "sendCodeButton");
    ASSERT_TRUE(waitForToast(QStringLiteral("发送成功"), toasts));
    const QString loginCode = QString::fromStdString(m_sandbox->lastCode(phone.toStdString()));
    ASSERT_EQ(loginCode.size(), 6);
    typeInto(login, "codeEdit", loginCode);
    tickAgreement(login);
    click(login, "loginButton");
    ASSERT_TRUE(waitForLogins(1));

    // A real-name check.
    verifyId();
    IdCardWidget* realName = waitForWindow<IdCardWidget>();
    ASSERT_NE(realName, nullptr);
    child<QLineEdit>(realName, "nameEdit")->insert(legalName); // Chinese comes from the input method
    typeInto(realName, "idEdit", identity);
    click(realName, "pushButton");
    ASSERT_TRUE(waitForLogins(2));
    ASSERT_EQ(m_sandbox->testGet("user", {{"username", "demo01"}}).value("real_name").toString(), legalName);

    // A recovery by SMS and one by e-mail.
    ASSERT_TRUE(
        recover([&](ForgetPasswordController& c, auto done) { c.sendPhoneCode(phone, done); }).success);
    const QString smsCode = QString::fromStdString(m_sandbox->lastCode(phone.toStdString()));
    ASSERT_TRUE(recover([&](ForgetPasswordController& c, auto done) {
                    c.findPasswordByPhone(phone, smsCode, "Reset-Pass-1", "Reset-Pass-1", done);
                }).success);
    ASSERT_TRUE(
        recover([&](ForgetPasswordController& c, auto done) { c.sendEmailCode(email, done); }).success);
    const QString mailCode = QString::fromStdString(m_sandbox->lastCode(email.toStdString()));
    ASSERT_TRUE(recover([&](ForgetPasswordController& c, auto done) {
                    c.findPasswordByEmail(email, mailCode, "Reset-Pass-2", "Reset-Pass-2", done);
                }).success);

    // A phone login with a number that is another account's name: the service names the new
    // account after the number ("m" + phone), and the logs show that name.
    const QString takenPhone = "13912345678";
    ASSERT_FALSE(m_sandbox->addAccount(takenPhone.toStdString(), "Taken-Pass-1").empty());
    LoginController controller;
    sdk::CommonData sent, loggedIn;
    controller.sendPhoneLoginCode(takenPhone, [&](const sdk::CommonData& result) { sent = result; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent.success || !sent.msg.isEmpty(); }, 10000));
    ASSERT_TRUE(sent.success) << sent.msg.toStdString();
    const QString takenCode = QString::fromStdString(m_sandbox->lastCode(takenPhone.toStdString()));
    controller.phoneLogin(takenPhone, takenCode, [&](const sdk::CommonData& result) { loggedIn = result; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return loggedIn.success || !loggedIn.msg.isEmpty(); }, 10000));
    ASSERT_TRUE(loggedIn.success) << loggedIn.msg.toStdString();
    ASSERT_EQ(sdk::sdkContext().session.username, "m" + takenPhone);

    // Each typed value as typed and as it goes into a form body.
    QStringList typed;
    for (const QString& value :
         {phone, email, legalName, identity, loginCode, smsCode, mailCode, takenPhone, takenCode})
        typed << value << QString::fromLatin1(QUrl::toPercentEncoding(value));
    typed.removeDuplicates();

    sdk::HttpUtils::instance().requestLog().flush();
    QFile file(sdk::HttpUtils::instance().requestLog().filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString requestLog = QString::fromUtf8(file.readAll());
    const QString debugOutput = debugLines().join('\n');
    // The sandbox "delivers" the codes through its log, to a masked phone or address: those lines
    // keep the code and nothing else typed.
    QString sandboxLog = QString::fromStdString(m_sandbox->logText());
    EXPECT_TRUE(sandboxLog.contains("SMS to ******0000: verification code " + loginCode))
        << sandboxLog.toStdString();
    EXPECT_TRUE(sandboxLog.contains("e-mail to ******: verification code " + mailCode));
    EXPECT_TRUE(sandboxLog.contains("SMS to ******5678: verification code " + takenCode));
    for (const QString& code : {loginCode, smsCode, mailCode, takenCode})
        sandboxLog.remove("verification code " + code);

    const std::vector<std::pair<const char*, QString>> logs{
        {"mylog.ini", requestLog}, {"debug output", debugOutput}, {"sandbox log", sandboxLog}};
    for (const auto& [name, text] : logs) {
        SCOPED_TRACE(name);
        // The logs were written, with the phone's last four digits.
        EXPECT_TRUE(text.contains("identity")) << text.toStdString();
        EXPECT_TRUE(showsLastFour(text, phone)) << text.toStdString();
        EXPECT_TRUE(showsLastFour(text, takenPhone)) << text.toStdString();
        for (const QString& value : typed)
            EXPECT_TRUE(occurrences(text, value).isEmpty())
                << value.toStdString() << " in: " << occurrences(text, value).join(" | ").toStdString();
    }

    // No way back from a masked entry: its signature (a digest of the shipped secret and every real
    // value) is not kept beside it.
    const QRegularExpression signature("sign=[0-9A-F]{32}");
    int maskedEntries = 0;
    for (const QString& line : requestLog.split('\n') + sandboxLog.split('\n')) {
        if (!line.contains("******"))
            continue;
        ++maskedEntries;
        EXPECT_FALSE(line.contains(signature)) << line.toStdString();
    }
    // The settings file writes each URL's slashes as backslashes.
    for (const char* path :
         {"oauth2\\sendMobileVerifyCode", "oauth2\\mobileVerifyCodeLogin", "user\\identity"})
        EXPECT_TRUE(
            requestLog.contains(QRegularExpression(QRegularExpression::escape(path) + "=.*sign=\\*{6}")))
            << path << " in " << requestLog.toStdString();
    EXPECT_GE(maskedEntries, 5);
}

} // namespace
