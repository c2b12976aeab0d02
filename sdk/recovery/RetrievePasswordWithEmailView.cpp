/*
 * Builds the e-mail recovery page: the generated form, a countdown bound to its send button, and
 * the wiring it shares with the SMS page. That wiring gets two lambdas that forward to the
 * controller's e-mail calls, and each outcome returns through the callbacks connectCodePage wraps
 * for this page.
 */
#include "sdk/recovery/RetrievePasswordWithEmailView.h"

#include "sdk/recovery/ForgetPasswordController.h"
#include "sdk/recovery/RecoveryCodeForm.h"
#include "sdk/widgets/SdkLook.h"
#include "ui_RetrievePasswordWithEmailView.h"

RetrievePasswordWithEmailView::RetrievePasswordWithEmailView(QWidget* parent)
    : QWidget(parent), m_controller(new ForgetPasswordController(this)),
      m_ui(std::make_unique<Ui::RetrievePasswordWithEmailView>()), m_countdown(nullptr)
{
    sdk::prepareSdkLook();
    m_ui->setupUi(this);
    // The send button exists only after setupUi, so the countdown starts unbound and is replaced
    // here.
    m_countdown = sdk::SendCodeCountdown(m_ui->sendCodeButton);
    m_ui->phoneClear->hide();
    connect(m_ui->phoneClear, &QPushButton::clicked, m_ui->phoneEdit, &QLineEdit::clear);
    ForgetPasswordController* controller = m_controller;
    sdk::connectCodePage(
        this, *m_ui, m_countdown,
        [controller](const QString& address, sdk::RecoveryCallback done) {
            controller->sendEmailCode(address, std::move(done));
        },
        [controller](const QString& address, const QString& code, const QString& newpwd,
                     const QString& newpwd2, sdk::RecoveryCallback done) {
            controller->findPasswordByEmail(address, code, newpwd, newpwd2, std::move(done));
        });
}

RetrievePasswordWithEmailView::~RetrievePasswordWithEmailView() = default;
