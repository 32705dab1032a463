#include "cli/run/Progress.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// The terminal's width as it is now (it may have been resized): its own word first, then
// COLUMNS, then the traditional 80.
int TerminalColumns()
{
    struct winsize Size {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &Size) == 0 && Size.ws_col > 0)
        return Size.ws_col;
    if (const char* Columns = std::getenv("COLUMNS"))
        if (const int Value = std::atoi(Columns); Value > 0)
            return Value;
    return 80;
}

std::string Printed(const char* Format, auto... Values)
{
    char Text[96];
    std::snprintf(Text, sizeof Text, Format, Values...);
    return Text;
}

} // namespace

TProgress::TProgress(bool Show, std::int64_t TotalSteps, std::size_t TotalRuns) : FTotal(TotalSteps), FTotalRuns(TotalRuns)
{
    if (!Show || !isatty(STDERR_FILENO))
        return;
    // Without a thread of its own (the system refused one) the run shows no progress line.
    try {
        FThread = std::thread([this] {
            std::unique_lock Lock(FMutex);
            while (!FWake.wait_for(Lock, std::chrono::milliseconds(200), [this] { return FStop; })) {
                const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - FStart).count();
                if (Seconds >= 1.0)
                    Draw(Seconds);
            }
        });
    } catch (const std::system_error&) {
    }
}

TProgress::~TProgress()
{
    if (!FThread.joinable())
        return;
    {
        std::lock_guard Lock(FMutex);
        FStop = true;
    }
    FWake.notify_all();
    FThread.join();
    if (FDrawn)
        std::fputs("\r\033[K", stderr);
    // A single run that was over within the second leaves nothing: its outputs say enough.
    if (FDrawn || FTotalRuns > 1) {
        const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - FStart).count();
        const std::size_t Runs = FRunsDone.load();
        std::fprintf(stderr, "%zu run%s, %zu failed, %.1f s\n", Runs, Runs == 1 ? "" : "s", FFailed.load(), Seconds);
    }
}

std::string TProgress::Line(int Columns, double Seconds, std::int64_t StepsDone, std::int64_t TotalSteps,
                            std::size_t RunsDone, std::size_t TotalRuns, std::size_t Failed)
{
    const int Room = std::max(1, Columns - 1);
    // By steps where they are known (a single long run moves too), else by runs.
    const double Fraction = TotalSteps > 0 ? std::min(1.0, double(StepsDone) / double(TotalSteps))
                            : TotalRuns > 0 ? double(RunsDone) / double(TotalRuns)
                                            : 0.0;
    // What matters most comes first; the rest is added while it fits. Where the runs and failures
    // do not fit whole, words go, never a part of one.
    std::string Text;
    for (const std::string& Core : {Printed("%zu/%zu runs, %zu failed", RunsDone, TotalRuns, Failed),
                                    Printed("%zu/%zu, %zu failed", RunsDone, TotalRuns, Failed),
                                    Printed("%zu/%zu", RunsDone, TotalRuns), Printed("%d%%", int(Fraction * 100))})
        if (int(Core.size()) <= Room) {
            Text = Core;
            break;
        }
    if (Text.empty() || Text.back() == '%')
        return Text;
    if (Fraction > 0 && Seconds > 0) {
        const long Left = long(Seconds * (1 - Fraction) / Fraction + 0.5);
        const std::string Time = Printed(", %ld:%02ld left", Left / 60, Left % 60);
        if (int(Text.size() + Time.size()) <= Room)
            Text += Time;
    }
    const std::string Percent = Printed("%3d%% ", int(Fraction * 100));
    if (int(Text.size() + Percent.size()) <= Room)
        Text = Percent + Text;
    const int BarWidth = std::min(30, Room - int(Text.size()) - 3);
    if (BarWidth >= 5) {
        const int Filled = int(Fraction * BarWidth);
        Text = '[' + std::string(std::size_t(Filled), '#') + std::string(std::size_t(BarWidth - Filled), '.') + "] " + Text;
    }
    return Text;
}

void TProgress::Draw(double Seconds)
{
    const std::string Text = Line(TerminalColumns(), Seconds, FDone.load(std::memory_order_relaxed), FTotal,
                                  FRunsDone.load(std::memory_order_relaxed), FTotalRuns,
                                  FFailed.load(std::memory_order_relaxed));
    std::fprintf(stderr, "\r%s\033[K", Text.c_str());
    std::fflush(stderr);
    FDrawn = true;
}
