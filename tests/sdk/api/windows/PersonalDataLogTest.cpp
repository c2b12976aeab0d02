// What the player types about themselves (identity-card number, legal name, phone number, e-mail
// address, the codes sent to them) travels to the service but into no log: not mylog.ini, not the
// debug output, not the sandbox's log. A phone keeps its last four digits there.
#include "sdk/api/corvessaSDK2.h"
#include "sdk/core/HttpUtils.h"
#include "sdk/idcard/IdCardWidget.h"
#include "sdk/login/BaseLoginDialog.h"
#include "sdk/recovery/ForgetPasswordController.h"
#include "tests/sdk/support/AccountFixture.h"
#include "tests/sdk/support/SdkDriver.h"

#include <QFile>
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

// Where `text` shows `value` as a value of its own: not inside a longer run of letters and digits
// (a 32-digit signature may hold any six digits).
QStringList occurrences(const QString& text, const QString& value)
{
    QStringList found;
    auto isWordChar = [](QChar c) { return c.isLetterOrNumber() && c.unicode() < 128; };
    for (int at = text.indexOf(value); at >= 0; at = text.indexOf(value, at + 1)) {
        const int end = at + value.size();
        if ((at > 0 && isWordChar(text[at - 1]) && isWordChar(value[0])) ||
            (end < text.size() && isWordChar(text[end]) && isWordChar(value.back())))
            continue;
        found << text.mid(std::max(0, at - 40), value.size() + 80);
    }
    return found;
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

    // Each typed value as typed and as it goes into a form body.
    QStringList typed;
    for (const QString& value : {phone, email, legalName, identity, loginCode, smsCode, mailCode})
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
    for (const QString& code : {loginCode, smsCode, mailCode})
        sandboxLog.remove("verification code " + code);

    const std::vector<std::pair<const char*, QString>> logs{
        {"mylog.ini", requestLog}, {"debug output", debugOutput}, {"sandbox log", sandboxLog}};
    for (const auto& [name, text] : logs) {
        SCOPED_TRACE(name);
        // The logs were written, with the phone's last four digits.
        EXPECT_TRUE(text.contains("identity")) << text.toStdString();
        EXPECT_TRUE(text.contains("******0000")) << text.toStdString();
        for (const QString& value : typed)
            EXPECT_TRUE(occurrences(text, value).isEmpty())
                << value.toStdString() << " in: " << occurrences(text, value).join(" | ").toStdString();
    }
}

} // namespace
