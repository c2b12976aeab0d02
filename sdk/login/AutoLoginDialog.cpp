#include "sdk/login/AutoLoginDialog.h"

#include "sdk/core/MoveLogic.h"
#include "sdk/core/SdkContext.h"
#include "sdk/core/SdkLook.h"
#include "sdk/login/BaseLoginDialog.h"
#include "sdk/login/LoginController.h"
#include "ui_AutoLoginDialog.h"

#include <QCloseEvent>
#include <QPointer>
#include <QTimer>
#include <QTransform>

AutoLoginDialog::AutoLoginDialog(QWidget* hostWidget, QBoxLayout* hostLayout, quintptr gameWindow,
                                 const sdk::SavedAccount& account)
    : m_ui(new Ui::AutoLoginDialog), m_controller(new LoginController(this)),
      m_moveLogic(new MoveLogic(this)), m_countdownTimer(new QTimer(this)), m_spinnerTimer(new QTimer(this)),
      m_hostWidget(hostWidget), m_hostLayout(hostLayout), m_gameWindow(gameWindow), m_account(account)
{
    sdk::prepareSdkLook();
    m_ui->setupUi(this);
    m_countdownTimer->setObjectName(QStringLiteral("countdownTimer"));
    m_spinnerTimer->setObjectName(QStringLiteral("spinnerTimer"));

    sdk::placeSdkWindow(this, hostWidget, hostLayout);
    m_moveLogic->attach(this, gameWindow, 320);

    connect(m_spinnerTimer, &QTimer::timeout, this, &AutoLoginDialog::spinnerTick);
    m_spinnerTimer->start(150);
    m_ui->accountLabel->setText(account.account);
    connect(m_countdownTimer, &QTimer::timeout, this, &AutoLoginDialog::countdownTick);
    // A coarse timer may fire up to 5 % early: four early ticks would log in well before the
    // three seconds the window announces.
    m_countdownTimer->setTimerType(Qt::PreciseTimer);
    m_countdownTimer->start(1000);
    connect(m_ui->pushButton, &QPushButton::clicked, this, &AutoLoginDialog::switchAccount);
}

AutoLoginDialog::~AutoLoginDialog() = default;

void AutoLoginDialog::spinnerTick()
{
    const int angle = m_spinnerStep * 30;
    ++m_spinnerStep;
    const QPixmap picture(QStringLiteral(":/new/image/loading_image.png"));
    m_ui->loadingImage->setPixmap(picture.transformed(QTransform().rotate(angle), Qt::SmoothTransformation));
    m_spinnerStep %= 12;
}

void AutoLoginDialog::countdownTick()
{
    if (m_countdown != 0) {
        --m_countdown;
        m_ui->timeLabel->setText(QString::number(m_countdown) + QStringLiteral("秒后自动登录"));
        return;
    }
    m_countdownTimer->stop();
    // The outcome counts even when the window was closed (or is gone) by the time it arrives: a
    // failure still opens the login window.
    QPointer<AutoLoginDialog> self(this);
    m_controller->login(
        m_account.account, m_account.pass,
        [self](const sdk::CommonData& reply) {
            if (reply.success) {
                announceLogin(self);
                return;
            }
            if (self)
                self->close();
            const sdk::SdkContext& context = sdk::sdkContext();
            auto* window =
                new BaseLoginDialog(context.hostWidget, context.hostLayout, context.gameWindow, reply.msg);
            window->show();
        },
        !m_account.isTokenLogin);
}

void AutoLoginDialog::switchAccount()
{
    close();
    if (!m_countdownTimer->isActive())
        return;
    m_countdownTimer->stop();
    auto* window = new BaseLoginDialog(m_hostWidget, m_hostLayout, m_gameWindow, QString());
    window->show();
}

void AutoLoginDialog::closeEvent(QCloseEvent* event)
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
