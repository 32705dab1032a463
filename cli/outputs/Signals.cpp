#include "cli/outputs/Signals.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>

#include <unistd.h>

namespace {

// A slot's life: Free, then Filling while one thread copies a path in, then Ready, which is the
// only state the handler reads; back to Free when the file is gone or in place. The handler only
// loads the state and calls unlink(), both async-signal-safe.
enum : int { Free = 0, Filling = 1, Ready = 2 };

// As many as the most writes that can be in flight at once: one per worker (a sweep runs at most
// 1024 at a time), plus the program's own.
constexpr int SlotCount = 1040;

// The states lie together and the paths apart: both are zero-filled storage that no constructor
// touches, so a start-up maps none of the paths' 4 MB, and the handler reads only the states.
static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the states without a lock");
constinit std::atomic<int> States[SlotCount] = {};
char Paths[SlotCount][PATH_MAX];
std::atomic<bool> Graceful{false};
volatile std::sig_atomic_t Pending = 0;

constexpr int Handled[] = {SIGINT, SIGTERM, SIGHUP};

// Threads between making a temporary and registering it, and whether a handler has begun to
// remove the temporaries. Sequentially consistent on both sides: either the maker sees Cleaning
// and makes nothing, or the handler sees the maker and waits for its registration.
std::atomic<int> Making{0};
std::atomic<bool> Cleaning{false};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

// nanosleep is async-signal-safe; the wait is bounded (2 s) should a maker never come back.
void SleepBriefly()
{
    const timespec Pause{0, 1000000};
    nanosleep(&Pause, nullptr);
}

void RemoveTemporaries()
{
    Cleaning.store(true);
    for (int Wait = 0; Wait < 2000 && Making.load() > 0; ++Wait)
        SleepBriefly();
    for (int n = 0; n < SlotCount; ++n)
        if (States[n].load(std::memory_order_acquire) == Ready)
            unlink(Paths[n]);
}

void OnSignal(int Signal)
{
    const int SavedErrno = errno;
    if (Graceful.load(std::memory_order_relaxed) && Pending == 0) {
        Pending = Signal;
        errno = SavedErrno;
        return;
    }
    RemoveTemporaries();
    // The default action, then the same signal again: the parent sees the process die of it. The
    // signal is blocked while its handler runs, so it lands the moment the handler returns.
    struct sigaction Default {};
    Default.sa_handler = SIG_DFL;
    sigemptyset(&Default.sa_mask);
    sigaction(Signal, &Default, nullptr);
    raise(Signal);
    errno = SavedErrno;
}

} // namespace

void InstallSignalHandlers()
{
    struct sigaction Action {};
    Action.sa_handler = OnSignal;
    sigemptyset(&Action.sa_mask);
    // One handler at a time: a second signal of another kind waits until the first is handled.
    for (const int Signal : Handled)
        sigaddset(&Action.sa_mask, Signal);
    // Writes and waits go on after a graceful signal; the sweep asks PendingSignal() between runs.
    Action.sa_flags = SA_RESTART;
    for (const int Signal : Handled) {
        // A signal ignored by whoever started the program (nohup) stays ignored.
        struct sigaction Old {};
        if (sigaction(Signal, nullptr, &Old) == 0 && Old.sa_handler == SIG_IGN)
            continue;
        sigaction(Signal, &Action, nullptr);
    }
}

int RegisterTemporary(const char* Path)
{
    const std::size_t Length = std::strlen(Path);
    if (Length >= PATH_MAX)
        return -1;
    for (int n = 0; n < SlotCount; ++n) {
        int Expected = Free;
        if (!States[n].compare_exchange_strong(Expected, Filling, std::memory_order_acquire))
            continue;
        std::memcpy(Paths[n], Path, Length + 1);
        States[n].store(Ready, std::memory_order_release);
        return n;
    }
    return -1;
}

TMakingTemporary::TMakingTemporary()
{
    Making.fetch_add(1);
    if (!Cleaning.load())
        return;
    // A handler is removing the temporaries and the signal's default action is on its way.
    Making.fetch_sub(1);
    for (;;)
        SleepBriefly();
}

TMakingTemporary::~TMakingTemporary()
{
    Making.fetch_sub(1);
}

void UnregisterTemporary(int Slot)
{
    if (Slot >= 0 && Slot < SlotCount)
        States[Slot].store(Free, std::memory_order_release);
}

void SetGraceful(bool Value)
{
    Graceful.store(Value, std::memory_order_relaxed);
}

int PendingSignal()
{
    return Pending;
}
