// The "发送验证码" button of a page that asks for a verification code: disabled while the request
// runs, then a countdown of 60 one-second steps ("重新发送（59s）" ... "重新发送（0s）") before it
// offers "重新获取验证码" again. The timer exists only while counting; the value belongs to the
// page (60 at start, 60 again after each countdown).
#pragma once

#include "sdk/core/SdkRecords.h"

#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

class QWidget;

namespace sdk {

class SendCodeCountdown
{
public:
    static constexpr int kSeconds = 60;
    static constexpr int kTickMs = 1000;

    explicit SendCodeCountdown(QPushButton* button) : m_button(button) {}

    // The request is on its way: the button waits.
    void requestSent();
    // The service refused: the button is ready again with its text unchanged.
    void refused();
    // The code is on its way: count down on a new timer, child of `page`.
    void start(QWidget* page);
    // The service answered the request: its refusal as a toast over `page` and the button ready
    // again, or "发送成功" and the countdown.
    void answered(const CommonData& reply, QWidget* page);

    int value() const { return m_value; }
    bool counting() const { return m_timer != nullptr; }

private:
    void tick();

    QPointer<QPushButton> m_button;
    QPointer<QTimer> m_timer;
    int m_value = kSeconds;
};

} // namespace sdk
