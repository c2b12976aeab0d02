// The timers of the SDK's windows (the payment window's status check, the toast's hold, the window
// follower's poll). They run on Qt's timers; a test installs a clock of its own and moves time by
// hand, so it can see a timer fire at its period and not before without waiting for it.
#pragma once

#include <QObject>
#include <QTimer>

#include <utility>

namespace sdk {

class SdkTimer;

// A source of time for the SDK's timers other than Qt's own (tests).
class TimerClock
{
public:
    virtual ~TimerClock() = default;
    // `timer` becomes due `ms` from now; replaces an earlier schedule of the same timer. When it is
    // due, the clock forgets it and calls timer->fire().
    virtual void schedule(SdkTimer* timer, int ms) = 0;
    // `timer` is no longer due (stopped or destroyed).
    virtual void cancel(SdkTimer* timer) = 0;
};

// Timers started from now on run on `clock`; null returns them to Qt's timers. The caller keeps
// the clock alive while it is installed and while timers are scheduled on it.
void setTimerClock(TimerClock* clock);

// A QTimer-like timer that runs on the installed clock, or on a QTimer when none is installed.
class SdkTimer : public QObject
{
    Q_OBJECT

public:
    explicit SdkTimer(QObject* parent = nullptr);
    ~SdkTimer() override;

    void setInterval(int ms) { m_interval = ms; }
    int interval() const { return m_interval; }
    void setSingleShot(bool singleShot) { m_singleShot = singleShot; }
    bool isSingleShot() const { return m_singleShot; }
    void setTimerType(Qt::TimerType type) { m_qtTimer.setTimerType(type); }

    void start();
    void start(int ms);
    void stop();
    bool isActive() const;

    // Called by the clock the timer was scheduled on when it is due.
    void fire();

    // Calls `slot` once, `ms` from now, unless `context` is destroyed first.
    template <typename Slot> static void singleShot(int ms, Qt::TimerType type, QObject* context, Slot&& slot)
    {
        auto* timer = new SdkTimer(context);
        timer->setSingleShot(true);
        timer->setTimerType(type);
        QObject::connect(timer, &SdkTimer::timeout, context, std::forward<Slot>(slot));
        QObject::connect(timer, &SdkTimer::timeout, timer, &QObject::deleteLater);
        timer->start(ms);
    }

signals:
    void timeout();

private:
    QTimer m_qtTimer;
    TimerClock* m_clock = nullptr; // the clock the timer is scheduled on, if not Qt's
    int m_interval = 0;
    bool m_singleShot = false;
};

} // namespace sdk
