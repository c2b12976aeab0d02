/*
 * Builds the phone login window and hosts its pages: the account and register buttons lay new
 * pages over contentFrame, each sized to it. sendCode checks the number's length, starts the
 * resend countdown and asks for an SMS code; loginWithPhone sends number and code. Every page's
 * login goes through startLogin, which ties it to m_loginRequest so loginOut refuses a second one,
 * and drops replies once the page is gone or the window has closed.
 */
#include "sdk/login/BaseLoginDialog.h"

#include "sdk/login/AccountLoginWidget.h"
#include "sdk/login/AccountRegisterWidget.h"
#include "sdk/widgets/PublisherLogo.h"
#include "sdk/widgets/SdkLook.h"
#include "sdk/widgets/ToastAnimation.h"
#include "sdk/widgets/WindowGuard.h"
#include "ui_BaseLoginDialog.h"

#include <QRegularExpressionValidator>

using sdk::CommonData;

BaseLoginDialog::BaseLoginDialog(const sdk::WindowPlace& place, const QString& tipText, sdk::LoginHooks hooks)
    : m_ui(new Ui::BaseLoginDialog), m_countdown(nullptr), m_hooks(std::move(hooks))
{
    m_ui->setupUi(this);
    m_countdown = sdk::SendCodeCountdown(m_ui->sendCodeButton);
    m_controller = new LoginController(this);
    placeOverGame(place, 320);

    // The strip is 15.6 % of the window height, truncated: 500 px high gives 78 px.
    const QSize bar(width(), static_cast<int>(0.156 * height()));
    m_ui->barWidget->setMaximumSize(bar);
    m_ui->barWidget->resize(bar);

    // Phone exactly 11 digits, code exactly 6; shorter input is only intermediate, so sendCode
    // tests the length again.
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
    // Every click makes a new page; earlier pages are not reused.
    connect(m_ui->accountLoginButton, &QPushButton::clicked, this,
            [this] { openPage(new AccountLoginWidget(m_ui->contentFrame, m_hooks)); });
    connect(m_ui->accountRegisterButton, &QPushButton::clicked, this,
            [this] { openPage(new AccountRegisterWidget(m_ui->contentFrame, m_hooks)); });
    connect(m_ui->registerBtnSmall, &QPushButton::clicked, this,
            [this] { openPage(new AccountRegisterWidget(m_ui->contentFrame, m_hooks)); });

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
    // The countdown is told before the request goes out; the reply reaches it only while this
    // window exists.
    m_countdown.requestSent();
    m_controller->sendPhoneLoginCode(
        m_ui->phoneEdit->text(),
        sdk::whileAlive(this, [this](const CommonData& reply) { m_countdown.answered(reply, this); }));
}

LoginController::Callback BaseLoginDialog::startLogin(QWidget* page, LoginController::Callback done)
{
    // Two guards: whileAlive on the page, then closed() on the window, so an account-page reply
    // that arrives after a phone login closed the window is dropped.
    return m_loginRequest.start(this, sdk::whileAlive(page, [this, done](const CommonData& reply) {
                                    if (!closed())
                                        done(reply);
                                }));
}

void BaseLoginDialog::loginWithPhone()
{
    // Here the agreement toast goes over this window itself.
    if (loginOut() || !m_ui->agreementWidget->checkAccepted(this))
        return;
    m_controller->phoneLogin(m_ui->phoneEdit->text(), m_ui->codeEdit->text(),
                             startLogin(this, [this](const CommonData& reply) {
                                 if (reply.success)
                                     announceLogin(this, m_hooks);
                                 else
                                     ToastAnimation::showTip(reply.msg, this);
                             }));
}
