#include "sdk/core/SdkTimer.h"

namespace sdk {
namespace {

TimerClock*& installedClock()
{
    static TimerClock* clock = nullptr;
    return clock;
}

} // namespace

void setTimerClock(TimerClock* clock)
{
    installedClock() = clock;
}

SdkTimer::SdkTimer(QObject* parent) : QObject(parent), m_qtTimer(this)
{
    connect(&m_qtTimer, &QTimer::timeout, this, &SdkTimer::fire);
}

SdkTimer::~SdkTimer()
{
    stop();
}

void SdkTimer::start()
{
    stop();
    m_clock = installedClock();
    if (m_clock) {
        m_clock->schedule(this, m_interval);
        return;
    }
    m_qtTimer.setSingleShot(m_singleShot);
    m_qtTimer.start(m_interval);
}

void SdkTimer::start(int ms)
{
    m_interval = ms;
    start();
}

void SdkTimer::stop()
{
    m_qtTimer.stop();
    if (m_clock)
        std::exchange(m_clock, nullptr)->cancel(this);
}

bool SdkTimer::isActive() const
{
    return m_clock || m_qtTimer.isActive();
}

void SdkTimer::fire()
{
    if (m_clock) {
        // The clock forgot the timer when it came due; a repeating one is due again one interval
        // after this time.
        if (m_singleShot)
            m_clock = nullptr;
        else
            m_clock->schedule(this, m_interval);
    }
    emit timeout();
}

} // namespace sdk
