/*
 * Runs the registration page: field validators, clear and echo buttons, a captcha picture reloaded
 * on each click through the event filter, and the submit. loadCaptcha stores a fresh UUID in
 * m_captchaId before asking for a picture, and only a reply for the latest id replaces the
 * picture; registerAccount sends that same id with the typed answer. Registration goes through the
 * login window's startLogin, so it counts as that window's one login, and a success announces it
 * through the hooks.
 */
#include "sdk/login/AccountRegisterWidget.h"

#include "sdk/login/BaseLoginDialog.h"
#include "sdk/login/LoginController.h"
#include "sdk/login/ReigsterController.h"
#include "sdk/widgets/FieldButtons.h"
#include "sdk/widgets/SdkLook.h"
#include "sdk/widgets/ToastAnimation.h"
#include "sdk/widgets/WindowGuard.h"
#include "ui_AccountRegisterWidget.h"

#include <QEvent>
#include <QRegularExpressionValidator>
#include <QUuid>

using sdk::CommonData;

namespace {

// Each validator is owned by `parent` and freed with it.
QValidator* pattern(const char* expression, QObject* parent)
{
    return new QRegularExpressionValidator(QRegularExpression(QLatin1String(expression)), parent);
}

} // namespace

AccountRegisterWidget::AccountRegisterWidget(QWidget* parent, sdk::LoginHooks hooks)
    : QWidget(parent), m_ui(new Ui::AccountRegisterWidget), m_controller(new ReigsterController(this)),
      m_hooks(std::move(hooks))
{
    sdk::prepareSdkLook();
    m_ui->setupUi(this);
    m_ui->patternPattern->installEventFilter(this);
    m_ui->patternPattern->setScaledContents(true);

    pairClearButton(m_ui->accountEidt, m_ui->accountCloseButton);
    pairClearButton(m_ui->passwordEdit, m_ui->passwordClearBtn);
    pairClearButton(m_ui->passwordAgainEidt, m_ui->passwordAgainClearBtn);
    m_ui->accountEidt->setValidator(pattern("^[0-9a-zA-Z]{0,20}$", this));
    // Both password fields only cap length at 20; the 6-character floor is checked at submit.
    m_ui->passwordEdit->setValidator(pattern("^.{0,20}$", this));
    m_ui->passwordAgainEidt->setValidator(pattern("^.{0,20}$", this));
    // The captcha answer is up to 6 letters or digits.
    m_ui->patternEdit->setValidator(pattern("^[0-9a-zA-Z]{0,6}$", this));
    pairEchoButton(m_ui->passwordEdit, m_ui->passwordIconButton);
    pairEchoButton(m_ui->passwordAgainEidt, m_ui->passwordAgainIconButton);
    connect(m_ui->cancleButton, &QPushButton::clicked, this, &QWidget::close);
    connect(m_ui->registerButton, &QPushButton::clicked, this, &AccountRegisterWidget::registerAccount);

    loadCaptcha();
}

AccountRegisterWidget::~AccountRegisterWidget() = default;

void AccountRegisterWidget::loadCaptcha()
{
    // Set before the request: the reply lambda captures this id, so a reply to any earlier request
    // then sees a different m_captchaId.
    m_captchaId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_controller->fetchCaptchaImage(
        m_captchaId, sdk::whileAlive(this, [this, id = m_captchaId](const sdk::ImageData& reply) {
            // A picture of an earlier click would stand over the answer the service now expects.
            if (!reply.success || id != m_captchaId)
                return;
            // A data address: the picture's bytes follow "base64,". Without the
            // marker the old picture stays.
            const QStringList parts = reply.image.split(QStringLiteral("base64,"));
            if (parts.size() < 2)
                return;
            QImage image;
            if (!image.loadFromData(QByteArray::fromBase64(parts.at(1).toLatin1())))
                return;
            // The image carries the window's pixel ratio so it is drawn at logical size on
            // high-density screens.
            image.setDevicePixelRatio(window()->devicePixelRatioF());
            m_ui->patternPattern->setPixmap(QPixmap::fromImage(image));
        }));
}

bool AccountRegisterWidget::eventFilter(QObject* watched, QEvent* event)
{
    // Only a press on the picture is consumed and reloads the captcha; its other events pass on,
    // and other watched objects go to the base filter.
    if (watched == m_ui->patternPattern) {
        if (event->type() == QEvent::MouseButtonPress) {
            loadCaptcha();
            return true;
        }
        return false;
    }
    return QWidget::eventFilter(watched, event);
}

void AccountRegisterWidget::registerAccount()
{
    // A registration logs in: one login of the window at a time.
    auto* loginWindow = qobject_cast<BaseLoginDialog*>(window());
    if (!loginWindow || loginWindow->loginOut())
        return;
    // checkAccepted puts its own toast over the window; this second toast goes over the page.
    if (!m_ui->agreementWidget->checkAccepted(window())) {
        ToastAnimation::showTip(QStringLiteral("请同意用户协议"), this);
        return;
    }
    const QString account = m_ui->accountEidt->text();
    const QString password = m_ui->passwordEdit->text();
    QString refusal;
    // Checks run in order and only the first failure is shown: an empty name hides a short
    // password, and a 5-character password stops before the repeat is compared.
    if (account.isEmpty())
        refusal = QStringLiteral("请输入用户名");
    else if (password.isEmpty())
        refusal = QStringLiteral("请输入密码");
    else if (password.size() < 6)
        refusal = QStringLiteral("至少输入6位密码");
    else if (m_ui->passwordAgainEidt->text() != password)
        refusal = QStringLiteral("请输入相同的密码");
    else if (m_ui->patternEdit->text().isEmpty())
        refusal = QStringLiteral("请输入验证码");
    if (!refusal.isEmpty()) {
        ToastAnimation::showTip(refusal, this);
        return;
    }
    // Sent with m_captchaId, the id of the picture last requested.
    m_controller->registerAccount(account, password, m_ui->patternEdit->text(), m_captchaId,
                                  loginWindow->startLogin(this, [this](const CommonData& reply) {
                                      // Success closes the login window and runs the hooks; a
                                      // failure toasts over the parent frame.
                                      if (reply.success)
                                          announceLogin(window(), m_hooks);
                                      else
                                          ToastAnimation::showTip(reply.msg, parentWidget());
                                  }));
}
