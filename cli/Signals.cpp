/*
 * Keeps a fixed table of file paths that Handle unlinks before letting a signal end the process,
 * unless graceful mode has it note the first one instead.
 */
#include "cli/Signals.h"

#include <atomic>
#include <csignal>

#include <unistd.h>

namespace {

constexpr int MaxTemporaries = 256;
// Slots hold the caller's pointer, not a copy, so the text must outlive its registration.
std::atomic<const char*> Temporaries[MaxTemporaries];
std::atomic<bool> IsGraceful{false};
std::atomic<int> Pending{0};

// Only what is safe in a signal handler: atomics, unlink, signal, raise.
void Handle(int Signal)
{
    if (IsGraceful.load() && Pending.load() == 0) {
        Pending.store(Signal);
        return;
    }
    for (std::atomic<const char*>& Slot : Temporaries)
        if (const char* Path = Slot.load())
            unlink(Path);
    std::signal(Signal, SIG_DFL);
    // The signal is blocked while its handler runs, so the default action comes when Handle
    // returns.
    std::raise(Signal);
}

} // namespace

void InstallSignalHandlers()
{
    struct sigaction Action = {};
    Action.sa_handler = Handle;
    sigemptyset(&Action.sa_mask);
    for (const int Signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(Signal, &Action, nullptr);
}

bool RegisterTemporary(const char* Path)
{
    for (std::atomic<const char*>& Slot : Temporaries) {
        const char* Empty = nullptr;
        // A failed exchange overwrites Empty, hence the fresh null for each slot.
        if (Slot.compare_exchange_strong(Empty, Path))
            return true;
    }
    return false;
}

void UnregisterTemporary(const char* Path)
{
    for (std::atomic<const char*>& Slot : Temporaries) {
        const char* Expected = Path;
        if (Slot.compare_exchange_strong(Expected, nullptr))
            return;
    }
}

// Pending is left as it is, so a signal noted earlier is still reported.
void SetGraceful(bool Graceful) { IsGraceful.store(Graceful); }

int PendingSignal() { return Pending.load(); }
