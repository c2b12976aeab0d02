/*
 * Drives the code button: it is disabled while the request runs and enabled again on a refusal;
 * after a success a page-owned timer counts it down once a second until it offers a new code.
 */
#include "sdk/widgets/SendCodeCountdown.h"

#include "sdk/widgets/ToastAnimation.h"

#include <QPushButton>
#include <QTimer>

namespace sdk {

void SendCodeCountdown::requestSent()
{
    if (m_button)
        m_button->setEnabled(false);
}

void SendCodeCountdown::refused()
{
    if (m_button)
        m_button->setEnabled(true);
}

void SendCodeCountdown::start(QWidget* page)
{
    m_timer = new QTimer(page);
    m_timer->setObjectName(QStringLiteral("countdownTimer"));
    // The page is the connection's context, so the ticks stop once the page is destroyed.
    QObject::connect(m_timer, &QTimer::timeout, page, [this] { tick(); });
    m_timer->start(kTickMs);
}

void SendCodeCountdown::answered(const CommonData& reply, QWidget* page)
{
    if (!reply.success) {
        ToastAnimation::showTip(reply.msg, page);
        refused();
        return;
    }
    ToastAnimation::showTip(QStringLiteral("发送成功"), page);
    start(page);
}

void SendCodeCountdown::tick()
{
    if (!m_button)
        return;
    // Starting from 60, the first tick shows 59s and the tick at 0 ends the countdown, so a full
    // run takes 61 ticks.
    if (m_value >= 1) {
        --m_value;
        m_button->setText(QStringLiteral("重新发送（%1s）").arg(m_value));
        m_button->setStyleSheet(QStringLiteral("color:grey"));
        return;
    }
    m_timer->stop();
    m_timer->deleteLater();
    m_timer = nullptr;
    // Reset, so the next countdown starts from 60 again.
    m_value = kSeconds;
    m_button->setText(QStringLiteral("重新获取验证码"));
    m_button->setStyleSheet(QStringLiteral("color:red"));
    m_button->setEnabled(true);
}

} // namespace sdk
