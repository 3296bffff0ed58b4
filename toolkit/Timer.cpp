#include "toolkit/Timer.h"

#include "toolkit/internal/Events.h"

#include <QTimer>
#include <algorithm>

namespace toolkit {

struct Timer::Impl {
    QTimer timer;
    bool enabled = false;
};

Timer::Timer() : d(std::make_unique<Impl>()) {
    d->timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&d->timer, &QTimer::timeout, &d->timer, [this] {
        // Ticks missed while a message box was open come as one tick afterwards.
        internal::deliverWhenFree(this, [this] {
            if (d->enabled)
                internal::fire(Tick);
        });
    });
}

Timer::~Timer() { internal::forget(this); }

void Timer::setInterval(int milliseconds) {
    d->timer.setInterval(std::clamp(milliseconds, 0, 65535));
    setEnabled(d->enabled);  // a new interval counts from now
}

int Timer::interval() const { return d->timer.interval(); }

void Timer::setEnabled(bool enabled) {
    d->enabled = enabled;
    // A QTimer with interval 0 would fire continuously; this timer raises nothing then.
    if (enabled && d->timer.interval() > 0)
        d->timer.start();
    else
        d->timer.stop();
    if (!enabled)
        internal::forget(this);
}

bool Timer::enabled() const { return d->enabled; }

}  // namespace toolkit
