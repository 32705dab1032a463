// TTimer: the window's step timer, ticking at a fixed period without drifting.
#pragma once

#include <QObject>

class QSocketNotifier;
class QTimer;

/// A periodic timer with QTimer's interface (start, stop, isActive, interval, timeout). On Linux
/// it runs on a kernel timerfd, whose expirations keep their period however late the event loop
/// wakes: a late tick is delivered as soon as the loop comes round, and ticks missed while a step
/// ran are merged into one, so steps never pile up. QTimer reschedules from the late tick instead,
/// which loses about one tick in nine at a 1 ms period. Where no timerfd can be had, a precise
/// QTimer stands in.
class TTimer : public QObject {
    Q_OBJECT

public:
    explicit TTimer(QObject* Parent = nullptr);
    ~TTimer() override;

    /// The period in milliseconds (at least 1); takes effect at the next start.
    void setInterval(int Milliseconds);
    int interval() const { return FInterval; }
    /// Always precise: the period is kept to the kernel's timer resolution.
    Qt::TimerType timerType() const { return Qt::PreciseTimer; }
    bool isActive() const { return FActive; }

    /// Starts the timer, or restarts it when it runs: the first tick comes one period from now.
    void start();
    void stop();

signals:
    void timeout();

private:
    void Expired();

    int FInterval = 1;
    bool FActive = false;
    int FDescriptor = -1;
    QSocketNotifier* FNotifier = nullptr;
    QTimer* FFallback = nullptr;
};
