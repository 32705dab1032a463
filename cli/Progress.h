// The progress bar of long runs: steps done, rate and time left, on stderr when it is a terminal.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class TProgress {
public:
    /// Shows a bar on stderr once the work has taken a second, when Show is set and stderr is a
    /// terminal; TotalSteps is the work expected, 0 when unknown.
    TProgress(bool Show, std::int64_t TotalSteps);
    /// Stops the bar and clears its line.
    ~TProgress();
    TProgress(const TProgress&) = delete;
    TProgress& operator=(const TProgress&) = delete;

    /// Counts steps done; safe from any thread.
    void AddSteps(std::int64_t Steps) { FDone.fetch_add(Steps, std::memory_order_relaxed); }

private:
    void Draw(double Seconds);

    std::atomic<std::int64_t> FDone{0};
    std::int64_t FTotal;
    bool FDrawn = false;
    bool FStop = false;
    std::mutex FMutex;
    std::condition_variable FWake;
    std::thread FThread;
};
