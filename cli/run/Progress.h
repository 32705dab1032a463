// The progress line of long runs: runs done of all, failures, time left, on stderr when it is a
// terminal, fitted to the terminal's width; and a last line when the runs are over.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

class TProgress {
public:
    /// Shows a line on stderr once the work has taken a second, when Show is set and stderr is a
    /// terminal; TotalSteps is the work expected (0 when unknown), TotalRuns the runs to do.
    TProgress(bool Show, std::int64_t TotalSteps, std::size_t TotalRuns);
    /// Stops the line, clears it and, when there was one or several runs, leaves
    /// "1000 runs, 0 failed, 9.4 s" in its place.
    ~TProgress();
    TProgress(const TProgress&) = delete;
    TProgress& operator=(const TProgress&) = delete;

    /// Counts steps done; safe from any thread.
    void AddSteps(std::int64_t Steps) { FDone.fetch_add(Steps, std::memory_order_relaxed); }
    /// Counts a run done; safe from any thread.
    void RunDone(bool Failed)
    {
        FRunsDone.fetch_add(1, std::memory_order_relaxed);
        if (Failed)
            FFailed.fetch_add(1, std::memory_order_relaxed);
    }

    /// The line for Columns columns of terminal (never as many: a line that fills the last column
    /// wraps on some terminals), after Seconds of work.
    static std::string Line(int Columns, double Seconds, std::int64_t StepsDone, std::int64_t TotalSteps,
                            std::size_t RunsDone, std::size_t TotalRuns, std::size_t Failed);

private:
    void Draw(double Seconds);

    std::atomic<std::int64_t> FDone{0};
    std::atomic<std::size_t> FRunsDone{0};
    std::atomic<std::size_t> FFailed{0};
    std::int64_t FTotal;
    std::size_t FTotalRuns;
    std::chrono::steady_clock::time_point FStart = std::chrono::steady_clock::now();
    bool FDrawn = false;
    bool FStop = false;
    std::mutex FMutex;
    std::condition_variable FWake;
    std::thread FThread;
};
