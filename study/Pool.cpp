#include "study/Pool.h"

#include "simulation/Workers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>

void RunPool(std::size_t Count, std::size_t Jobs, const std::function<void(std::size_t)>& Work, const TPoolControl& Control)
{
    std::atomic<std::size_t> Next{0};
    std::atomic<bool> Failed{false};
    std::mutex Lock;
    std::condition_variable Ended;
    // The runs that ended, for the calling thread to hand on, and the workers still at work.
    std::deque<std::size_t> Done;
    std::size_t Working = 0;
    std::exception_ptr Failure;
    const auto Fail = [&] {
        const std::lock_guard<std::mutex> Guard(Lock);
        if (!Failure)
            Failure = std::current_exception();
        Failed = true;
    };
    const auto Taking = [&] { return !Failed && !(Control.Stop && Control.Stop()); };
    // Each worker takes the next run not yet taken; the result of each has its own place with the
    // caller, so it does not depend on which worker ran it.
    const auto Worker = [&] {
        try {
            for (std::size_t n; Taking() && (n = Next.fetch_add(1)) < Count;) {
                Work(n);
                const std::lock_guard<std::mutex> Guard(Lock);
                Done.push_back(n);
                Ended.notify_one();
            }
        } catch (...) {
            Fail();
        }
        const std::lock_guard<std::mutex> Guard(Lock);
        --Working;
        Ended.notify_one();
    };
    Jobs = std::min(std::max<std::size_t>(Jobs, 1), Count);
    if (Jobs == 0)
        return;
    Working = Jobs;
    TWorkerPool Pool(Jobs, Worker);
    if (!Pool.Refusal().empty() && Control.Note)
        Control.Note(ThreadsRefusedText(Pool, Control.Asked), Pool.Started());
    std::unique_lock<std::mutex> Guard(Lock);
    // The threads that were never started do not end.
    Working -= Jobs - Pool.Started();
    Guard.unlock();
    try {
        if (Pool.Started() == 0) {
            // No worker: this thread runs the runs itself, one at a time.
            for (std::size_t n; Taking() && (n = Next.fetch_add(1)) < Count;) {
                Work(n);
                if (Control.Finished)
                    Control.Finished(n);
                if (Control.Tick)
                    Control.Tick();
            }
        } else {
            auto LastTick = std::chrono::steady_clock::now();
            Guard.lock();
            while (true) {
                Ended.wait_for(Guard, Control.TickInterval, [&] { return !Done.empty() || Working == 0; });
                if (Done.empty() && Working == 0)
                    break;
                std::deque<std::size_t> Handed;
                Handed.swap(Done);
                Guard.unlock();
                for (const std::size_t n : Handed)
                    if (Control.Finished && !Failed)
                        Control.Finished(n);
                if (Control.Tick && std::chrono::steady_clock::now() - LastTick >= Control.TickInterval) {
                    LastTick = std::chrono::steady_clock::now();
                    Control.Tick();
                }
                Guard.lock();
            }
            Guard.unlock();
        }
    } catch (...) {
        Fail();
    }
    Pool.Join();
    if (Failure)
        std::rethrow_exception(Failure);
}
