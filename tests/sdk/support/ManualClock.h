// A clock the test moves by hand for the SDK's timers and Qt's animations together: while one
// exists, the windows' timers and the toasts' fades advance only when the test calls advance().
#pragma once

#include "sdk/core/SdkTimer.h"

#include <QtGlobal>

#include <map>
#include <memory>

class ManualClock : public sdk::TimerClock
{
public:
    ManualClock();
    ~ManualClock() override;
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    // Milliseconds since the clock was made.
    qint64 now() const { return m_now; }
    // Moves time `ms` forward: each timer fires at its own time, in order, with the animations
    // advanced to that time first; posted events are delivered at every step.
    void advance(qint64 ms);
    void advanceTo(qint64 time);
    // The time at which `timer` is due next, or -1.
    qint64 dueTime(const sdk::SdkTimer* timer) const;

    void schedule(sdk::SdkTimer* timer, int ms) override;
    void cancel(sdk::SdkTimer* timer) override;

private:
    class AnimationDriver;
    void moveAnimationsTo(qint64 time);

    qint64 m_now = 0;
    std::map<sdk::SdkTimer*, qint64> m_due;
    std::unique_ptr<AnimationDriver> m_driver;
};
