#include "sdk/login/BaseLoginDialog.h"

#include "sdk/core/MoveLogic.h"
#include "sdk/core/SdkContext.h"
#include "sdk/core/SdkLook.h"
#include "sdk/core/ToastAnimation.h"
#include "sdk/core/WindowGuard.h"
#include "sdk/login/AccountLoginWidget.h"
#include "sdk/login/AccountRegisterWidget.h"
#include "sdk/login/LoginController.h"
#include "sdk/login/PublisherLogo.h"
#include "ui_BaseLoginDialog.h"

#include <QCloseEvent>
#include <QRegularExpressionValidator>

using sdk::CommonData;

BaseLoginDialog::BaseLoginDialog(QWidget* hostWidget, QBoxLayout* hostLayout, quintptr gameWindow,
                                 const QString& tipText)
    : m_ui(new Ui::BaseLoginDialog), m_countdown(nullptr)
{
    sdk::prepareSdkLook();
    m_ui->setupUi(this);
    m_countdown = sdk::SendCodeCountdown(m_ui->sendCodeButton);
    m_controller = new LoginController(this);
    m_moveLogic = new MoveLogic(this);

    sdk::placeSdkWindow(this, hostWidget, hostLayout);
    m_moveLogic->attach(this, gameWindow, 320);

    const QSize bar(width(), static_cast<int>(0.156 * height()));
    m_ui->barWidget->setMaximumSize(bar);
    m_ui->barWidget->resize(bar);

    m_ui->phoneEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^[0-9]{11,11}$")), this));
    m_ui->codeEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^[0-9]{6,6}$")), this));

    m_ui->nameClaer->hide();
    connect(m_ui->phoneEdit, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_ui->nameClaer->setVisible(!text.isEmpty()); });
    connect(m_ui->nameClaer, &QPushButton::clicked, m_ui->phoneEdit, &QLineEdit::clear);
    connect(m_ui->sendCodeButton, &QPushButton::clicked, this, &BaseLoginDialog::sendCode);
    connect(m_ui->loginButton, &QPushButton::clicked, this, &BaseLoginDialog::loginWithPhone);
    connect(m_ui->accountLoginButton, &QPushButton::clicked, this,
            [this] { openPage(new AccountLoginWidget(m_ui->contentFrame)); });
    connect(m_ui->accountRegisterButton, &QPushButton::clicked, this,
            [this] { openPage(new AccountRegisterWidget(m_ui->contentFrame)); });
    connect(m_ui->registerBtnSmall, &QPushButton::clicked, this,
            [this] { openPage(new AccountRegisterWidget(m_ui->contentFrame)); });

    sdk::showPublisherLogo(m_ui->leftImageLabel);
    if (!tipText.isEmpty())
        ToastAnimation::showTip(tipText, this);
}

BaseLoginDialog::~BaseLoginDialog() = default;

void BaseLoginDialog::openPage(QWidget* page)
{
    page->resize(m_ui->contentFrame->size());
    page->show();
}

void BaseLoginDialog::sendCode()
{
    if (m_ui->phoneEdit->text().size() != 11) {
        ToastAnimation::showTip(QStringLiteral("请输入正确的手机号"), this);
        return;
    }
    m_countdown.requestSent();
    m_controller->sendPhoneLoginCode(
        m_ui->phoneEdit->text(),
        sdk::whileAlive(this, [this](const CommonData& reply) { m_countdown.answered(reply, this); }));
}

void BaseLoginDialog::loginWithPhone()
{
    if (!m_ui->agreementWidget->checkAccepted(this))
        return;
    m_controller->phoneLogin(m_ui->phoneEdit->text(), m_ui->codeEdit->text(),
                             sdk::whileAlive(this, [this](const CommonData& reply) {
                                 if (reply.success)
                                     announceLogin(this);
                                 else
                                     ToastAnimation::showTip(reply.msg, this);
                             }));
}

void BaseLoginDialog::closeEvent(QCloseEvent* event)
{
    if (m_closeGuard) {
        m_closeGuard = false;
        m_moveLogic->stop();
        // Hidden first, so that the widget still knows it is hidden once its native window is gone.
        hide();
        destroy(true, true);
    }
    event->accept();
}
