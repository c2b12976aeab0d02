// What the SMS and the e-mail recovery pages share: clear and eye buttons of the two password
// rows, the send-code button with its countdown, cancel and confirm. `Form` is the page's
// generated form (both forms name their widgets alike).
#pragma once

#include "sdk/core/SdkRecords.h"
#include "sdk/widgets/FieldButtons.h"
#include "sdk/widgets/SendCodeCountdown.h"
#include "sdk/widgets/ToastAnimation.h"
#include "sdk/widgets/WindowGuard.h"

#include <QLineEdit>
#include <QPushButton>

#include <functional>

namespace sdk {

using RecoveryCallback = std::function<void(const CommonData&)>;
// Asks for a code sent to the address.
using SendCode = std::function<void(const QString& address, RecoveryCallback)>;
// Sets the new password: address, code, newpwd, newpwd2.
using SetPassword =
    std::function<void(const QString&, const QString&, const QString&, const QString&, RecoveryCallback)>;

// One password row: its clear button follows the text, its eye button toggles the echo.
inline void connectPasswordRow(QLineEdit* edit, QPushButton* clear, QPushButton* eye)
{
    pairClearButton(edit, clear);
    pairEchoButton(edit, eye, RevealFrom::AnyHiddenEcho);
}

template <typename Form>
void connectCodePage(QWidget* page, Form& form, SendCodeCountdown& countdown, SendCode sendCode,
                     SetPassword setPassword)
{
    QObject::connect(form.cancleButton, &QPushButton::clicked, page, &QWidget::close);
    connectPasswordRow(form.passwordAgainEidt, form.passwordAgainClearBtn, form.passwordAgainIconButton);
    connectPasswordRow(form.passwordEidt, form.passwordClearBtn, form.passwordIconButton);

    QObject::connect(form.sendCodeButton, &QPushButton::clicked, page, [page, &form, &countdown, sendCode] {
        countdown.requestSent();
        sendCode(form.phoneEdit->text(), whileAlive(page, [page, &countdown](const CommonData& outcome) {
                     countdown.answered(outcome, page);
                 }));
    });
    QObject::connect(form.confirmBtn, &QPushButton::clicked, page, [page, &form, setPassword] {
        // newpwd is the lower field ("请再次输入密码"), newpwd2 the upper one ("请输入密码").
        setPassword(form.phoneEdit->text(), form.codeEdit->text(), form.passwordEidt->text(),
                    form.passwordAgainEidt->text(), whileAlive(page, [page](const CommonData& outcome) {
                        if (!outcome.success) {
                            ToastAnimation::showTip(outcome.msg, page);
                            return;
                        }
                        QWidget* choicePage = page->parentWidget();
                        ToastAnimation::showTip(QStringLiteral("修改密码成功！"), choicePage);
                        if (choicePage)
                            choicePage->close();
                        page->close();
                    }));
    });
}

} // namespace sdk
