/*
 * Replaces wall-clock time for the SDK's timers and Qt's animations with a counter the test moves.
 * schedule and cancel keep each timer's due time in m_due. advanceTo fires the due timers one by
 * one in time order, moving the animation driver to each firing time first and delivering posted
 * events after every step. The driver reads the clock's m_now by reference.
 */
#include "tests/sdk/support/ManualClock.h"

#include <QAnimationDriver>
#include <QCoreApplication>

#include <vector>

// Qt's animations take their time from the installed driver: time since the driver started.
class ManualClock::AnimationDriver : public QAnimationDriver
{
public:
    // m_now is declared before m_driver, so the referenced counter exists when the constructor
    // builds the driver.
    explicit AnimationDriver(const qint64& now) : m_now(now) {}
    qint64 elapsed() const override { return isRunning() ? m_now - m_startedAt : 0; }
    void moveOn()
    {
        if (isRunning())
            advance();
    }

protected:
    void start() override
    {
        m_startedAt = m_now;
        QAnimationDriver::start();
    }

private:
    const qint64& m_now;
    qint64 m_startedAt = 0;
};

ManualClock::ManualClock() : m_driver(std::make_unique<AnimationDriver>(m_now))
{
    m_driver->install();
    sdk::setTimerClock(this);
}

ManualClock::~ManualClock()
{
    sdk::setTimerClock(nullptr);
    // Collected first so that stopping a timer can change m_due without disturbing the loop over
    // it.
    std::vector<sdk::SdkTimer*> pending;
    for (const auto& [timer, due] : m_due)
        pending.push_back(timer);
    for (sdk::SdkTimer* timer : pending)
        timer->stop();
    m_driver->uninstall();
}

void ManualClock::advance(qint64 ms)
{
    advanceTo(m_now + ms);
}

namespace {

// Delivers posted events, and those they post in turn (an animation's start takes two turns).
void deliverPostedEvents()
{
    for (int turn = 0; turn < 4; ++turn)
        QCoreApplication::sendPostedEvents();
}

} // namespace

void ManualClock::advanceTo(qint64 time)
{
    deliverPostedEvents();
    for (;;) {
        sdk::SdkTimer* next = nullptr;
        // Only timers due at or before `time` qualify. E.g. from 0, with timers due at 100 and
        // 300, advance(250) fires the first and moves animations to 100, then stops and moves them
        // to 250.
        qint64 nextDue = time + 1;
        for (const auto& [timer, due] : m_due) {
            if (due < nextDue) {
                next = timer;
                nextDue = due;
            }
        }
        if (!next)
            break;
        moveAnimationsTo(nextDue);
        // Forgotten first: a repeating timer schedules itself again when it fires.
        m_due.erase(next);
        next->fire();
        deliverPostedEvents();
    }
    moveAnimationsTo(time);
}

void ManualClock::moveAnimationsTo(qint64 time)
{
    m_now = time;
    m_driver->moveOn();
    deliverPostedEvents();
}

qint64 ManualClock::dueTime(const sdk::SdkTimer* timer) const
{
    const auto found = m_due.find(const_cast<sdk::SdkTimer*>(timer));
    return found == m_due.end() ? -1 : found->second;
}

void ManualClock::schedule(sdk::SdkTimer* timer, int ms)
{
    m_due[timer] = m_now + ms;
}

void ManualClock::cancel(sdk::SdkTimer* timer)
{
    m_due.erase(timer);
}
