// The runs of a sweep on worker threads, handed back one by one to the thread that asked for them.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

/// How the runs are steered and heard of, on the thread that called RunPool. Each may be empty.
struct TPoolControl {
    /// Asked before each run is taken (on any thread); true takes no more runs (those under way finish).
    std::function<bool()> Stop;
    /// Hears of run n (an index from 0) as it ends, in the order they end.
    std::function<void(std::size_t)> Finished;
    /// Called every TickInterval while the runs go on, and after each run when the calling thread
    /// runs them alone: where a front end looks for an interruption.
    std::function<void()> Tick;
    std::chrono::milliseconds TickInterval{100};
    /// Hears, once, that the system refused a thread (no memory for its stack, too many threads):
    /// Refused says so ("the system refused a thread after 3 of <Asked> (<reason>)", Asked naming
    /// the request as "--jobs 8" or "jobs=8"), and the runs go on the Started threads it gave, or
    /// on the calling thread when Started is 0.
    std::function<void(const std::string& Refused, std::size_t Started)> Note;
    std::string Asked;
};

/// Runs Work(n) for n from 0 to Count - 1 on up to Jobs threads, each taking the next n not taken
/// yet; the calling thread hands each finished n to Control.Finished. A run once taken always
/// ends. The first exception thrown by Work or Finished stops the taking and is thrown again once
/// every thread has ended.
void RunPool(std::size_t Count, std::size_t Jobs, const std::function<void(std::size_t)>& Work, const TPoolControl& Control);
