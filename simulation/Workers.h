// Worker threads shared by the sweeps of every front end: as many as the system gives, each joined
// whatever happens.
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <thread>
#include <vector>

/// Threads that each run the same work. They are started as far as the system allows, and joined
/// at the latest when the pool goes, so that an exception passing the starter never leaves a
/// thread unjoined (which would end the process).
class TWorkerPool {
public:
    /// Starts up to Count threads, each running Work(). A thread the system refuses (no memory
    /// for its stack, too many threads) ends the starting: the work is left to the threads that
    /// run, Started() of them, and Refusal() says why.
    template <typename TWork>
    TWorkerPool(std::size_t Count, const TWork& Work)
    {
        FThreads.reserve(Count);
        for (std::size_t n = 0; n < Count; ++n) {
            try {
                FThreads.emplace_back(Work);
            } catch (const std::exception& Refused) {
                FRefusal = Refused.what();
                break;
            }
        }
    }
    ~TWorkerPool() { Join(); }
    TWorkerPool(const TWorkerPool&) = delete;
    TWorkerPool& operator=(const TWorkerPool&) = delete;

    /// Waits until every started thread has ended.
    void Join();
    /// How many threads were started.
    std::size_t Started() const { return FThreads.size(); }
    /// Why the system refused a thread (e.g. "Resource temporarily unavailable"), empty when it
    /// refused none.
    const std::string& Refusal() const { return FRefusal; }

private:
    std::vector<std::thread> FThreads;
    std::string FRefusal;
};

/// What a front end says when Pool got fewer threads than the Asked (its option or keyword with
/// its value, e.g. "--jobs 200"): "the system refused a thread after <Started> of <Asked>
/// (<Refusal>)", or "the system refused the first thread of <Asked> (<Refusal>)". The front end
/// adds what happens next.
std::string ThreadsRefusedText(const TWorkerPool& Pool, const std::string& Asked);
