/*
 * Redraws one stderr line from a background thread while workers add to an atomic step count. The
 * destructor stops and joins that thread before erasing the line.
 */
#include "cli/Progress.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include <unistd.h>

TProgress::TProgress(bool Show, std::int64_t TotalSteps) : FTotal(TotalSteps)
{
    if (!Show || !isatty(STDERR_FILENO))
        return;
    FThread = std::thread([this] {
        const auto Start = std::chrono::steady_clock::now();
        std::unique_lock Lock(FMutex);
        // Wakes every 200 ms to redraw, or at once when FStop is set; the mutex is released while
        // waiting.
        while (!FWake.wait_for(Lock, std::chrono::milliseconds(200), [this] { return FStop; })) {
            const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
            if (Seconds >= 1.0)
                Draw(Seconds);
        }
    });
}

TProgress::~TProgress()
{
    // No thread was started if the constructor returned early.
    if (!FThread.joinable())
        return;
    {
        // Setting FStop under the mutex keeps the notification from slipping between the thread's
        // check and its wait.
        std::lock_guard Lock(FMutex);
        FStop = true;
    }
    FWake.notify_all();
    FThread.join();
    if (FDrawn)
        std::fputs("\r\033[K", stderr);
}

void TProgress::Draw(double Seconds)
{
    const std::int64_t Done = FDone.load(std::memory_order_relaxed);
    const double Rate = Done / Seconds;
    constexpr int Width = 30;
    // Capped at 1 because a Filled above Width would make the count of dots negative, hence huge
    // as size_t.
    const double Fraction = FTotal > 0 ? std::min(1.0, double(Done) / double(FTotal)) : 0.0;
    const int Filled = int(Fraction * Width);
    std::string Bar = "[" + std::string(std::size_t(Filled), '#') + std::string(std::size_t(Width - Filled), '.') + "]";
    char Line[160];
    if (FTotal > 0 && Rate > 0) {
        // With 400 of 1000 steps done in 10 s, the rate is 40 and 600 / 40 = 15 s shows as 0:15.
        const long Left = long(double(std::max<std::int64_t>(FTotal - Done, 0)) / Rate);
        std::snprintf(Line, sizeof Line, "\r%s %3d%%  %.0f steps/s  %ld:%02ld left\033[K", Bar.c_str(),
                      int(Fraction * 100), Rate, Left / 60, Left % 60);
    } else {
        std::snprintf(Line, sizeof Line, "\r%lld steps  %.0f steps/s\033[K", static_cast<long long>(Done), Rate);
    }
    std::fputs(Line, stderr);
    std::fflush(stderr);
    FDrawn = true;
}
