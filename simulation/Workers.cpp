/*
 * Joins a pool's threads and words the message for one that got fewer than asked.
 */
#include "simulation/Workers.h"

void TWorkerPool::Join()
{
    // A thread already joined is skipped, so the destructor may call this again.
    for (std::thread& Thread : FThreads)
        if (Thread.joinable())
            Thread.join();
}

std::string ThreadsRefusedText(const TWorkerPool& Pool, const std::string& Asked)
{
    return (Pool.Started() ? "the system refused a thread after " + std::to_string(Pool.Started()) + " of "
                           : "the system refused the first thread of ") +
           Asked + " (" + Pool.Refusal() + ")";
}
