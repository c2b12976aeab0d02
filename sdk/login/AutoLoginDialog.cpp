/*
 * Shows a saved account over the game window, turns a loading picture on one timer and counts down
 * on another, then logs the account in. Each countdown tick lowers m_countdown and updates the
 * label; the tick that finds it at zero stops the timer and sends the login, so with a count of 3
 * the request leaves on the fourth tick. A switch during the countdown stops it and opens a fresh
 * BaseLoginDialog; after it ran out the switch only closes this window.
 */
#include "sdk/login/AutoLoginDialog.h"

#include "sdk/login/BaseLoginDialog.h"
#include "sdk/widgets/SdkLook.h"
#include "ui_AutoLoginDialog.h"

#include <QPointer>
#include <QTimer>
#include <QTransform>

AutoLoginDialog::AutoLoginDialog(const sdk::WindowPlace& place, const sdk::SavedAccount& account,
                                 sdk::LoginHooks hooks)
    : m_ui(new Ui::AutoLoginDialog), m_controller(new LoginController(this)),
      m_countdownTimer(new QTimer(this)), m_spinnerTimer(new QTimer(this)), m_place(place),
      m_account(account), m_hooks(std::move(hooks))
{
    m_ui->setupUi(this);
    m_countdownTimer->setObjectName(QStringLiteral("countdownTimer"));
    m_spinnerTimer->setObjectName(QStringLiteral("spinnerTimer"));

    placeOverGame(place, 320);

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
    // Twelve steps of 30 degrees make a turn; m_spinnerStep starts at 1, so the first tick draws
    // 30 degrees, and step 11 draws 330 before wrapping to 0.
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
    // Token accounts send their stored text unchanged; password accounts are hashed by the
    // controller.
    m_controller->login(
        m_account.account, m_account.pass,
        [self, place = m_place, hooks = m_hooks](const sdk::CommonData& reply) {
            if (reply.success) {
                announceLogin(self, hooks);
                return;
            }
            // A failure closes this window if it still exists and opens a new login window with
            // the service's message as its toast.
            if (self)
                self->close();
            (new BaseLoginDialog(place, reply.msg, hooks))->show();
        },
        !m_account.isTokenLogin);
}

void AutoLoginDialog::switchAccount()
{
    close();
    // Once the countdown has run out the login is already sent and its outcome decides what opens;
    // only the close happens here.
    if (!m_countdownTimer->isActive())
        return;
    m_countdownTimer->stop();
    (new BaseLoginDialog(m_place, QString(), m_hooks))->show();
}
