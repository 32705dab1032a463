/*
 * Emits timeout periodically from the Qt event loop, driven by a Linux timerfd watched through a
 * socket notifier, or by a precise QTimer when no descriptor can be created. The constructor
 * settles which one, and start and stop follow that choice. Expirations that pile up while the
 * loop is busy merge into one tick.
 */
#include "window/Timer.h"

#include <algorithm>
#include <cstdint>

#include <fcntl.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>

TTimer::TTimer(QObject* Parent) : QObject(Parent)
{
    FDescriptor = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (FDescriptor >= 0) {
        FNotifier = new QSocketNotifier(FDescriptor, QSocketNotifier::Read, this);
        FNotifier->setEnabled(false);
        connect(FNotifier, &QSocketNotifier::activated, this, &TTimer::Expired);
    } else {
        FFallback = new QTimer(this);
        FFallback->setTimerType(Qt::PreciseTimer);
        connect(FFallback, &QTimer::timeout, this, &TTimer::timeout);
    }
}

TTimer::~TTimer()
{
    if (FDescriptor >= 0) {
        // The notifier goes first, so it never watches a closed descriptor.
        delete FNotifier;
        ::close(FDescriptor);
    }
}

// A running timer keeps its old period until the next start.
void TTimer::setInterval(int Milliseconds)
{
    FInterval = std::max(Milliseconds, 1);
}

void TTimer::start()
{
    FActive = true;
    if (FFallback) {
        FFallback->start(FInterval);
        return;
    }
    // 1500 ms becomes 1 s and 500000000 ns, as the nanoseconds must stay below one second.
    const timespec Period{FInterval / 1000, long(FInterval % 1000) * 1000000L};
    const itimerspec Spec{Period, Period};
    timerfd_settime(FDescriptor, 0, &Spec, nullptr);
    FNotifier->setEnabled(true);
}

void TTimer::stop()
{
    FActive = false;
    if (FFallback) {
        FFallback->stop();
        return;
    }
    const itimerspec Disarmed{};
    timerfd_settime(FDescriptor, 0, &Disarmed, nullptr);
    FNotifier->setEnabled(false);
    // Disarming also clears expirations not yet read, so no stale tick follows a stop.
}

void TTimer::Expired()
{
    // Reading takes every expiration since the last tick: however many, they make one tick.
    std::uint64_t Expirations = 0;
    // The descriptor is non-blocking, so a wake-up with nothing to read returns here.
    if (::read(FDescriptor, &Expirations, sizeof Expirations) != sizeof Expirations || Expirations == 0)
        return;
    if (FActive)
        emit timeout();
}
