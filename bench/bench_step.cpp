// The benchmark program: times the model's step headless on the designed grid and on larger ones,
// beside the plain reference step in the same run, or runs the real window with its 1 ms timer.
//
//   bench_step [--workload defaults|full] [--grid C R] [--steps N] [--reps N] [--no-reference]
//   bench_step --window [--workload defaults|full] [--steps N]
//   bench_step --sweep [--runs N] [--reps N]
//   bench_step --shards [--runs N] [--reps N]
//   bench_step --big [--reps N]
//   bench_step --state [--reps N]
//
// Without --window, --sweep or --big it times the step, then big runs (see RunBig) and, when the
// console program's library is part of the build, the sweep (see RunSweeps).
//
// Each measurement line gives medians over repeated runs after one warm-up run; a run starts from
// a fresh set-up and times each of its steps (see MedianStep). The model's step, the previous fast
// step (the model's step before it skipped quiet blocks, tests/reference/PreviousStep.cpp) and the
// plain reference step take turns, a whole run each within every repetition, so that a load that
// comes and goes on the machine weighs on all alike over the repetitions; they must end bit for bit
// the same or the program fails. Runs take turns rather than single steps because a step of one
// kind would otherwise always start with the cache full of the others' grid: on 1010 x 1010 the
// model's step touches a few hundred kilobytes where the others sweep sixty megabytes, and a real
// run, in the window or the console program, steps back to back. Under each model line,
// active_cells_median gives the median over the steps of the cells the step computed.
#include "simulation/Run.h"
#include "simulation/Scenario.h"
#include "bench/ThresholdClassBench.h"
#ifdef ORVENDALE_CLI
#include "bench/ShardsBench.h"
#endif
#include "simulation/Simulation.h"
#include "simulation/StateFile.h"
#include "tests/reference/PreviousStep.h"
#include "tests/reference/ReferenceStep.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <unistd.h>

#ifdef ORVENDALE_BENCH_SWEEP
#include "bench/MovieBench.h"
#include "bench/SweepPicturesBench.h"
#include "cli/outputs/AtomicFile.h"
#include "cli/run/Sweep.h"
#include "media/GreyPng.h"
#include "simulation/StateFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#endif

#ifdef ORVENDALE_BENCH_CLI
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

#ifdef ORVENDALE_BENCH_WINDOW
#include "window/CellForm.h"
#include "window/Timer.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#endif

namespace {

struct TOptions {
    std::vector<std::string> Workloads{"defaults", "full"};
    std::vector<std::pair<int, int>> Grids{{101, 101}, {202, 202}, {1010, 1010}};
    std::optional<int> Steps;
    std::optional<int> Reps;
    bool Reference = true;
    bool Window = false;
    bool Sweep = false;
    bool Shards = false;
    bool Big = false;
    bool State = false;
    bool Settle = false;
    bool Class = false;
    std::optional<int> Runs;
};

[[noreturn]] void Usage(const char* Problem)
{
    std::fprintf(stderr,
                 "bench_step: %s\n"
                 "usage: bench_step [--workload defaults|full] [--grid C R] [--steps N] [--reps N] [--no-reference]\n"
                 "       bench_step --window [--workload defaults|full] [--steps N]\n"
                 "       bench_step --sweep [--runs N] [--reps N]\n"
                 "       bench_step --shards [--runs N] [--reps N]\n"
                 "       bench_step --big [--reps N]\n"
                 "       bench_step --state [--reps N]\n"
                 "       bench_step --settle [--reps N]\n"
                 "       bench_step --class [--reps N]\n",
                 Problem);
    std::exit(2);
}

int PositiveArg(int argc, char** argv, int& n)
{
    if (n + 1 >= argc)
        Usage("missing number");
    char* End = nullptr;
    const long Value = std::strtol(argv[++n], &End, 10);
    if (*End != '\0' || Value < 1 || Value > 1000000)
        Usage("expected a positive number");
    return int(Value);
}

// The options that take no value: each sets its field.
struct TSwitch {
    const char* Name;
    bool TOptions::*Field;
    bool Value;
};
constexpr TSwitch Switches[] = {{"--no-reference", &TOptions::Reference, false}, {"--window", &TOptions::Window, true},
                                {"--sweep", &TOptions::Sweep, true},            {"--shards", &TOptions::Shards, true},
                                {"--big", &TOptions::Big, true},                {"--state", &TOptions::State, true},
                                {"--settle", &TOptions::Settle, true},          {"--class", &TOptions::Class, true}};

TOptions ParseOptions(int argc, char** argv)
{
    TOptions Options;
    for (int n = 1; n < argc; ++n) {
        const std::string Arg = argv[n];
        if (Arg == "--workload") {
            if (n + 1 >= argc || (std::strcmp(argv[n + 1], "defaults") != 0 && std::strcmp(argv[n + 1], "full") != 0))
                Usage("--workload takes defaults or full");
            Options.Workloads = {argv[++n]};
        } else if (Arg == "--grid") {
            const int C = PositiveArg(argc, argv, n);
            const int R = PositiveArg(argc, argv, n);
            Options.Grids = {{C, R}};
        } else if (Arg == "--steps") {
            Options.Steps = PositiveArg(argc, argv, n);
        } else if (Arg == "--reps") {
            Options.Reps = PositiveArg(argc, argv, n);
        } else if (Arg == "--runs") {
            Options.Runs = PositiveArg(argc, argv, n);
        } else {
            const auto Switch = std::find_if(std::begin(Switches), std::end(Switches),
                                             [&](const TSwitch& S) { return Arg == S.Name; });
            if (Switch == std::end(Switches))
                Usage(("unknown option " + Arg).c_str());
            Options.*Switch->Field = Switch->Value;
        }
    }
    return Options;
}

// One run: a fresh grid of Cols x Rows cells with its picture, set up as the window does.
struct TRun {
    TSimulation Sim;
    TCanvas Canvas;
    TRun(int Cols, int Rows) : Sim(4 * Cols, 4 * Rows), Canvas(4 * Cols, 4 * Rows) { Sim.CreateCells(false, Canvas); }
};

bool SameState(TRun& a, TRun& b)
{
    a.Sim.SyncCells();
    b.Sim.SyncCells();
    if (a.Sim.StepCount != b.Sim.StepCount || a.Canvas.Pixels != b.Canvas.Pixels)
        return false;
    const auto& Ca = a.Sim.Cells.Data();
    const auto& Cb = b.Sim.Cells.Data();
    for (std::size_t n = 0; n < Ca.size(); ++n) {
        if (std::memcmp(&Ca[n].Potential, &Cb[n].Potential, 10) != 0 || Ca[n].State() != Cb[n].State() ||
            Ca[n].Age != Cb[n].Age || Ca[n].Shade != Cb[n].Shade || Ca[n].BirthStep != Cb[n].BirthStep)
            return false;
        if (std::memcmp(&a.Sim.NextPotential.Data()[n], &b.Sim.NextPotential.Data()[n], 10) != 0)
            return false;
    }
    return true;
}

TStepResult FastStep(TSimulation& Sim, const TStepInput& Input, TCanvas& Canvas) { return Sim.Step(Input, Canvas); }

// The time of one step.
template <typename TStepFunction>
double TimeStep(TRun& Run, TStepFunction&& Step, const TStepInput& Input)
{
    const auto Start = std::chrono::steady_clock::now();
    Step(Run.Sim, Input, Run.Canvas);
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - Start).count();
}

double Median(std::vector<double> Values)
{
    std::sort(Values.begin(), Values.end());
    const std::size_t Mid = Values.size() / 2;
    return Values.size() % 2 ? Values[Mid] : (Values[Mid - 1] + Values[Mid]) / 2;
}

// The time of a step, from runs that each give the times of their steps: the median over the runs
// of each step in turn, averaged over the steps. Steps of a growing pattern differ in cost, so the
// median is taken step by step; and a run that another process interrupts spoils only the steps
// it interrupted, which the median then drops.
double MedianStep(const std::vector<std::vector<double>>& Runs)
{
    double Sum = 0;
    const std::size_t Steps = Runs.front().size();
    for (std::size_t s = 0; s < Steps; ++s) {
        std::vector<double> Times;
        for (const auto& Run : Runs)
            Times.push_back(Run[s]);
        Sum += Median(Times);
    }
    return Sum / double(Steps);
}

// Both workloads run 80 steps, the defaults' run length, so that the grids compare on the same
// steps; the big grid repeats fewer times.
constexpr int DefaultSteps = 80;

int DefaultReps(long Cells) { return Cells <= 100000 ? 15 : 3; }

int RunHeadless(const TOptions& Options)
{
    for (const auto& [Cols, Rows] : Options.Grids)
        for (const std::string& Workload : Options.Workloads) {
            const long Cells = long(Cols) * Rows;
            const int Steps = Options.Steps.value_or(DefaultSteps);
            const int Reps = Options.Reps.value_or(DefaultReps(Cells));
            const TStepInput Input = Workload == "defaults" ? DefaultInput() : FullInput();

            // The runs take turns within each repetition, each kind first in turn, so that a machine
            // whose speed drifts (other work, clock changes) weighs on all alike and the ratios hold.
            std::vector<std::vector<double>> Fast, Previous, Reference;
            std::vector<double> Active;
            for (int Rep = -1; Rep < Reps; ++Rep) { // repetition -1 warms up
                TRun FastRun(Cols, Rows);
                std::optional<TRun> PreviousRun, ReferenceRun;
                TPreviousFastStep PreviousStep;
                std::vector<double> FastNs, PreviousNs, ReferenceNs;
                const auto RunFast = [&] {
                    for (int s = 0; s < Steps; ++s) {
                        FastNs.push_back(TimeStep(FastRun, FastStep, Input));
                        if (Rep == 0)
                            Active.push_back(double(FastRun.Sim.ActiveCells()));
                    }
                };
                const auto RunOthers = [&] {
                    PreviousRun.emplace(Cols, Rows);
                    for (int s = 0; s < Steps; ++s)
                        PreviousNs.push_back(TimeStep(*PreviousRun, PreviousStep, Input));
                    ReferenceRun.emplace(Cols, Rows);
                    for (int s = 0; s < Steps; ++s)
                        ReferenceNs.push_back(TimeStep(*ReferenceRun, ReferenceStep, Input));
                };
                if (!Options.Reference) {
                    RunFast();
                } else if (Rep % 2 == 0) {
                    RunFast();
                    RunOthers();
                } else {
                    RunOthers();
                    RunFast();
                }
                if (Options.Reference && (!SameState(FastRun, *ReferenceRun) || !SameState(*PreviousRun, *ReferenceRun))) {
                    std::fprintf(stderr, "bench_step: the fast, previous and reference steps differ on %s %dx%d\n",
                                 Workload.c_str(), Cols, Rows);
                    return 1;
                }
                if (Rep >= 0) {
                    Fast.push_back(std::move(FastNs));
                    Previous.push_back(std::move(PreviousNs));
                    Reference.push_back(std::move(ReferenceNs));
                }
            }
            const double FastMedian = MedianStep(Fast);
            std::printf("workload=%s grid=%dx%d steps=%d ns_per_step=%.0f ns_per_cell_step=%.2f\n", Workload.c_str(),
                        Cols, Rows, Steps, FastMedian, FastMedian / Cells);
            std::printf("workload=%s grid=%dx%d active_cells_median=%.0f of %ld\n", Workload.c_str(), Cols, Rows,
                        Median(Active), Cells);
            if (Options.Reference) {
                const double PreviousMedian = MedianStep(Previous);
                const double ReferenceMedian = MedianStep(Reference);
                std::printf("previous workload=%s grid=%dx%d steps=%d ns_per_step=%.0f ns_per_cell_step=%.2f "
                            "speedup=%.2f\n",
                            Workload.c_str(), Cols, Rows, Steps, PreviousMedian, PreviousMedian / Cells,
                            PreviousMedian / FastMedian);
                std::printf("reference workload=%s grid=%dx%d steps=%d ns_per_step=%.0f ns_per_cell_step=%.2f "
                            "speedup=%.2f\n",
                            Workload.c_str(), Cols, Rows, Steps, ReferenceMedian, ReferenceMedian / Cells,
                            ReferenceMedian / FastMedian);
            }
            std::fflush(stdout);
        }
    return 0;
}

// The first three fields of /proc/loadavg: how busy the machine was, beside the figures.
std::string LoadAverage()
{
    std::ifstream File("/proc/loadavg");
    std::string One, Five, Fifteen;
    File >> One >> Five >> Fifteen;
    return One + " " + Five + " " + Fifteen;
}

double SecondsSince(std::chrono::steady_clock::time_point Start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

// The wall time of one run of the model without a window, from its set-up (allocation included)
// to its end.
double RunSeconds(const TRunSettings& Settings)
{
    const auto Start = std::chrono::steady_clock::now();
    TModelRun Run(Settings);
    Run.Begin();
    while (Run.Step()) {
    }
    return SecondsSince(Start);
}

#ifdef ORVENDALE_BENCH_CLI
// The peak resident size, in bytes, of the console program run with Arguments in a child process;
// negative when it could not be run or failed.
double ChildPeakBytes(std::vector<std::string> Arguments)
{
    Arguments.insert(Arguments.begin(), ORVENDALE_BENCH_CLI);
    std::vector<char*> Argv;
    for (std::string& Argument : Arguments)
        Argv.push_back(Argument.data());
    Argv.push_back(nullptr);
    pid_t Child = 0;
    if (posix_spawn(&Child, Argv[0], nullptr, nullptr, Argv.data(), environ) != 0)
        return -1;
    int Status = 0;
    rusage Usage{};
    if (wait4(Child, &Status, 0, &Usage) != Child || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
        return -1;
    return double(Usage.ru_maxrss) * 1024; // kilobytes on Linux
}
#endif

// Big runs. memory: the console program's peak resident size per cell for a headless run of the
// defaults on 4096 x 4096 cells without pictures, and with --png (each in a child process of its
// own, so that nothing of this program counts). big_run: the wall time of the same run in this
// process, set-up and allocation included, per cell. series_overhead: a defaults run of 1010 x 1010
// cells counting every step (for --series or --plot) against the same run without. threads: the
// full workload (every cell developed and spreading) on 1010 x 1010 cells for 80 steps, with one
// thread against two. Medians of Reps runs taken in turn.
int RunBig(const TOptions& Options)
{
    const int Reps = Options.Reps.value_or(3);
    TRunSettings Big;
    Big.Input = DefaultInput();
    Big.ColCount = Big.RowCount = 4096;
    Big.Seed = 1;

#ifdef ORVENDALE_BENCH_CLI
    {
        const std::string Folder = "/tmp/bench_step_big_" + std::to_string(getpid());
        const std::string Png = Folder + "/picture.png";
        std::filesystem::create_directories(Folder);
        const std::vector<std::string> Common{"--grid", "4096x4096", "--seed", "1", "--separator", ",", "--quiet"};
        std::vector<std::string> Bare = Common, Pictured = Common;
        Bare.insert(Bare.end(), {"--summary", Folder + "/summary.csv"});
        Pictured.insert(Pictured.end(), {"--png", Png});
        const double Cells = 4096.0 * 4096.0;
        const double BareBytes = ChildPeakBytes(Bare), PngBytes = ChildPeakBytes(Pictured);
        std::filesystem::remove_all(Folder);
        if (BareBytes < 0 || PngBytes < 0) {
            std::fprintf(stderr, "bench_step: the console program failed on 4096x4096\n");
            return 1;
        }
        std::printf("memory grid=4096x4096 bytes_per_cell=%.1f png_bytes_per_cell=%.1f\n", BareBytes / Cells,
                    PngBytes / Cells);
        std::fflush(stdout);
    }
#endif

    std::vector<double> BigSeconds;
    for (int Rep = 0; Rep < Reps; ++Rep)
        BigSeconds.push_back(RunSeconds(Big));
    std::printf("big_run grid=4096x4096 ns_per_cell=%.1f\n", Median(BigSeconds) * 1e9 / (4096.0 * 4096.0));
    std::fflush(stdout);

    TRunSettings Plain;
    Plain.Input = DefaultInput();
    Plain.ColCount = Plain.RowCount = 1010;
    TRunSettings Counted = Plain;
    Counted.CountSteps = true;
    std::vector<double> PlainSeconds, CountedSeconds;
    for (int Rep = 0; Rep < 2 * Reps + 1; ++Rep) {
        PlainSeconds.push_back(RunSeconds(Plain));
        CountedSeconds.push_back(RunSeconds(Counted));
    }
    std::printf("series_overhead grid=1010x1010 ratio=%.3f\n", Median(CountedSeconds) / Median(PlainSeconds));
    std::fflush(stdout);

    TRunSettings One;
    One.Input = FullInput();
    One.ColCount = One.RowCount = 1010;
    One.StepLimit = DefaultSteps;
    TRunSettings Two = One;
    Two.Threads = 2;
    std::vector<double> OneSeconds, TwoSeconds;
    for (int Rep = 0; Rep < Reps; ++Rep) {
        OneSeconds.push_back(RunSeconds(One));
        TwoSeconds.push_back(RunSeconds(Two));
    }
    std::printf("threads grid=1010x1010 workload=full ratio=%.2f\n", Median(OneSeconds) / Median(TwoSeconds));
    std::printf("# 1 thread %.3f s, 2 threads %.3f s; %u cores; machine load %s\n", Median(OneSeconds),
                Median(TwoSeconds), std::max(1u, std::thread::hardware_concurrency()), LoadAverage().c_str());
    std::fflush(stdout);
    return 0;
}

// Settling: a run that tracks settling (TRunSettings::TrackSettling) against the same run without,
// on the defaults to their automatic stop (80 steps) at 101 x 101 and 1010 x 1010 cells and on the
// full workload for 80 steps at 101 x 101, set-up included; medians of runs taken in turn. Then a
// defaults run of 101 x 101 cells long enough to settle, where the tracker also confirms the repeat.
int RunSettle(const TOptions& Options)
{
    struct TCase {
        const char* Workload;
        std::int32_t Side;
        std::optional<std::int32_t> Limit;
        int Reps;
    };
    const TCase Cases[] = {{"defaults", 101, std::nullopt, 41},
                           {"defaults", 1010, std::nullopt, 9},
                           {"full", 101, DefaultSteps, 21},
                           {"defaults", 101, 1500, 9}};
    for (const TCase& Case : Cases) {
        TRunSettings Plain;
        Plain.Input = std::string(Case.Workload) == "full" ? FullInput() : DefaultInput();
        Plain.ColCount = Plain.RowCount = Case.Side;
        Plain.StepLimit = Case.Limit;
        TRunSettings Tracked = Plain;
        Tracked.TrackSettling = true;
        std::vector<double> PlainSeconds, TrackedSeconds;
        const int Reps = Options.Reps.value_or(Case.Reps);
        for (int Rep = -1; Rep < Reps; ++Rep) { // repetition -1 warms up
            const double P = RunSeconds(Plain), T = RunSeconds(Tracked);
            if (Rep >= 0) {
                PlainSeconds.push_back(P);
                TrackedSeconds.push_back(T);
            }
        }
        const double Ratio = Median(TrackedSeconds) / Median(PlainSeconds);
        if (Case.Limit && *Case.Limit > DefaultSteps) {
            TModelRun Run(Tracked);
            Run.Begin();
            while (Run.Step()) {
            }
            std::printf("# settling run workload=%s grid=%dx%d steps=%d settled_step=%d period=%d ratio=%.3f\n",
                        Case.Workload, Case.Side, Case.Side, *Case.Limit, Run.SettledStep().value_or(-1),
                        Run.Period().value_or(-1), Ratio);
        } else {
            std::printf("settle_overhead grid=%dx%d workload=%s ratio=%.3f\n", Case.Side, Case.Side, Case.Workload,
                        Ratio);
        }
        std::fflush(stdout);
    }
    return 0;
}

#ifdef ORVENDALE_BENCH_SWEEP

// Sweeps of the console program: runs of the designed defaults to the automatic stop (80 steps),
// no files, with one job and with one per core (and two); against them the same steps in plain runs
// of the model timed step by step as above, which leaves out what a sweep adds per run (grid,
// set-up, bookkeeping, threads). Each figure is the median of Reps repetitions, taken in turn so
// that a load that comes and goes weighs on all alike. Last, the cost of writing the designed grid's
// picture after its run as a PNG frame, against the mean step.
int RunSweeps(const TOptions& Options)
{
    const int Runs = Options.Runs.value_or(1000);
    const int Reps = Options.Reps.value_or(3);
    const int Cores = int(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<int> JobCounts{1, Cores};
    if (Cores != 2)
        JobCounts.insert(JobCounts.begin() + 1, 2);

    TCliOptions Sweep;
    Sweep.Separator = ",";
    Sweep.Seeds = TAxis::Of(TAxisKind::Seed, {"0:" + std::to_string(Runs - 1)}, ",");
    const TStepInput Input = DefaultInput();

    std::vector<double> StepSeconds;
    std::vector<std::vector<double>> SweepSeconds(JobCounts.size());
    int StepsPerRun = 0;
    for (int Rep = 0; Rep < Reps; ++Rep) {
        double Sum = 0;
        for (int r = 0; r < Runs; ++r) {
            TRun Run(DesignPanelSize / 4, DesignPanelSize / 4);
            TStepResult Result;
            StepsPerRun = 0;
            do {
                const auto Start = std::chrono::steady_clock::now();
                Result = Run.Sim.Step(Input, Run.Canvas);
                Sum += SecondsSince(Start);
                ++StepsPerRun;
            } while (!Result.StopTimer);
        }
        StepSeconds.push_back(Sum);
        for (std::size_t k = 0; k < JobCounts.size(); ++k) {
            Sweep.Jobs = JobCounts[k];
            const auto Start = std::chrono::steady_clock::now();
            const std::vector<TRunOutput> Outputs = RunSweep(Sweep, nullptr, nullptr);
            SweepSeconds[k].push_back(SecondsSince(Start));
            if (Outputs.size() != std::size_t(Runs) || Outputs.back().Record.StepsRun != StepsPerRun) {
                std::fprintf(stderr, "bench_step: the sweep did not run %d runs of %d steps\n", Runs, StepsPerRun);
                return 1;
            }
        }
    }
    for (std::size_t k = 0; k < JobCounts.size(); ++k)
        std::printf("sweep runs=%d steps_per_run=%d jobs=%d runs_per_second=%.1f\n", Runs, StepsPerRun, JobCounts[k],
                    Runs / Median(SweepSeconds[k]));
    std::printf("sweep_overhead ratio=%.3f\n", Median(SweepSeconds[0]) / Median(StepSeconds));
    std::printf("# jobs=%d / jobs=1 speed-up %.2f (%d cores); machine load %s\n", JobCounts.back(),
                Median(SweepSeconds[0]) / Median(SweepSeconds.back()), Cores, LoadAverage().c_str());

    // One frame: the designed grid after its 80 steps, written whole through a temporary file.
    TRun Run(DesignPanelSize / 4, DesignPanelSize / 4);
    for (int s = 0; s < StepsPerRun; ++s)
        Run.Sim.Step(Input, Run.Canvas);
    // New files, as frames are: replacing a file by rename makes the file system flush it first.
    const QString Folder = QDir::temp().filePath(QStringLiteral("bench_step_frames_%1").arg(QCoreApplication::applicationPid()));
    QDir().mkpath(Folder);
    std::vector<double> FrameSeconds;
    qint64 Bytes = 0;
    for (int n = 0; n < 50; ++n) {
        const QString Path = QDir(Folder).filePath(QStringLiteral("frame_%1.png").arg(n, 6, 10, QLatin1Char('0')));
        const auto Start = std::chrono::steady_clock::now();
        WriteOutput(Path, GreyPng(Run.Canvas));
        FrameSeconds.push_back(SecondsSince(Start));
        Bytes = QFileInfo(Path).size();
    }
    const double MeanStep = Median(StepSeconds) / (double(Runs) * StepsPerRun);
    std::printf("frame grid=%dx%d png_bytes=%lld ns_per_frame=%.0f ns_per_step=%.0f frame_per_step=%.2f\n",
                DesignPanelSize / 4, DesignPanelSize / 4, static_cast<long long>(Bytes), Median(FrameSeconds) * 1e9,
                MeanStep * 1e9, Median(FrameSeconds) / MeanStep);

    // What reaching the disk costs a state or a summary: each written over its old file, with and
    // without the sync of the file and its folder, in turn.
    const QByteArray StateText = QByteArray::fromStdString(WriteState(Run.Sim));
    QByteArray SummaryText = "run,threshold,death_age,aging,random,seed,steps,ending,developed\n";
    for (int n = 1; n <= 1000; ++n)
        SummaryText += QByteArray::number(n) + ",\"0,5\",80,on,off,1234567890,80,automatic stop,4321\n";
    for (const auto& [Name, Data] : {std::pair{"state", &StateText}, std::pair{"summary", static_cast<const QByteArray*>(&SummaryText)}}) {
        std::vector<double> Seconds[2];
        const QString Path = QDir(Folder).filePath(QString::fromLatin1(Name));
        for (int n = 0; n < 20; ++n)
            for (const TSync Sync : {TSync::No, TSync::Yes}) {
                const auto Start = std::chrono::steady_clock::now();
                WriteOutput(Path, *Data, Sync);
                Seconds[Sync == TSync::Yes].push_back(SecondsSince(Start));
            }
        std::printf("output %s bytes=%lld us_unsynced=%.0f us_synced=%.0f sync_cost_us=%.0f\n", Name,
                    static_cast<long long>(Data->size()), Median(Seconds[0]) * 1e6, Median(Seconds[1]) * 1e6,
                    (Median(Seconds[1]) - Median(Seconds[0])) * 1e6);
    }
    QDir(Folder).removeRecursively();
    std::fflush(stdout);

    // What a movie costs against the same frames as PNG files.
    BenchMovie(Reps);
    // Last, what the sweep's pictures add to a sweep.
    BenchSweepPictures(Reps);
    return 0;
}

#else

int RunSweeps(const TOptions&)
{
    std::fprintf(stderr, "bench_step: --sweep needs the console program's library (cli/), which this build does not have\n");
    return 2;
}

#endif

// State files of a 1010 x 1010 grid at the end of a busy run (21 random cells, threshold 0,3,
// death age 30, 150 steps: every cell developed and aging, most potentials 1), about 40 MB: saving
// is writing the text and the file (no fsync: the disk's own speed is not the program's), loading
// is reading, checking and putting the state into a run's grid. Medians of --reps repetitions.
int RunStateFiles(const TOptions& Options)
{
    constexpr int Side = 1010;
    TRun Run(Side, Side);
    Run.Sim.FixSeed(7u);
    Run.Sim.ResetCells(true, Run.Canvas);
    const TStepInput Input{"0,3", "30", true, ","};
    for (int Step = 0; Step < 150; ++Step)
        Run.Sim.Step(Input, Run.Canvas);
    char Path[] = "/tmp/bench_state_XXXXXX";
    const int Fd = mkstemp(Path);
    if (Fd < 0) {
        std::perror("bench_step: mkstemp");
        return 1;
    }
    close(Fd);
    std::vector<double> Save, Load, SaveCpu, LoadCpu;
    std::size_t Bytes = 0;
    const auto Cpu = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    };
    TRun Loaded(Side, Side);
    for (int Rep = 0; Rep <= Options.Reps.value_or(5); ++Rep) {
        const double CpuStart = Cpu();
        const auto Start = std::chrono::steady_clock::now();
        const std::string Text = WriteState(Run.Sim);
        std::FILE* File = std::fopen(Path, "wb");
        const bool Written = File && std::fwrite(Text.data(), 1, Text.size(), File) == Text.size();
        if (!File || std::fclose(File) != 0 || !Written) {
            std::fprintf(stderr, "bench_step: cannot write %s\n", Path);
            return 1;
        }
        const auto Saved = std::chrono::steady_clock::now();
        const double CpuSaved = Cpu();
        ApplyState(ReadStateFile(Path), Loaded.Sim, Loaded.Canvas);
        const auto End = std::chrono::steady_clock::now();
        const double CpuEnd = Cpu();
        Bytes = Text.size();
        if (Rep == 0) {
            if (WriteState(Loaded.Sim) != Text) {
                std::fprintf(stderr, "bench_step: the state read back is not the state written\n");
                return 1;
            }
            continue; // the warm-up
        }
        Save.push_back(std::chrono::duration<double>(Saved - Start).count());
        Load.push_back(std::chrono::duration<double>(End - Saved).count());
        SaveCpu.push_back(CpuSaved - CpuStart);
        LoadCpu.push_back(CpuEnd - CpuSaved);
    }
    std::remove(Path);
    const double Mb = double(Bytes) / 1e6;
    // The processor's time as well: on a machine shared with other work the wall clock waits.
    std::printf("state grid=%dx%d save_mb_per_s=%.0f load_mb_per_s=%.0f mb=%.1f save_cpu_mb_per_s=%.0f "
                "load_cpu_mb_per_s=%.0f\n",
                Side, Side, Mb / Median(Save), Mb / Median(Load), Mb, Mb / Median(SaveCpu), Mb / Median(LoadCpu));
    std::fflush(stdout);
    return 0;
}

#ifdef ORVENDALE_BENCH_WINDOW

double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Runs the window as a person would: its own timer drives the steps and every step repaints the
// picture. The defaults run stops itself at the death age; it is resumed with "start / stop", as a
// person continues a run, until Steps steps are done.
void RunWindowOnce(const std::string& Workload, int Steps)
{
    TForm1 Form1;
    // The designed defaults read "0,5" as one half, under a regional comma.
    Form1.DecimalSeparator = QStringLiteral(",");
    if (Workload == "full") {
        Form1.E_thresh->setText("-1");
        Form1.E_death->setText("100000");
        Form1.B_setup->click();
    }
    Form1.show();

    QElapsedTimer Clock;
    double CpuStart = 0, CpuEnd = 0;
    qint64 ElapsedNs = 0;
    int Resumes = 0;
    // Connected after the window's own handler, so it sees each tick's step done.
    QObject::connect(Form1.Timer1, &TTimer::timeout, &Form1, [&] {
        const int Done = Form1.Simulation->StepCount;
        if (Done >= Steps) {
            ElapsedNs = Clock.nsecsElapsed();
            CpuEnd = ProcessCpuSeconds();
            Form1.Timer1->stop();
            QCoreApplication::quit();
        } else if (!Form1.Timer1->isActive()) {
            ++Resumes;
            Form1.B_stop->click();
        }
    });
    QTimer::singleShot(0, &Form1, [&] {
        Clock.start();
        CpuStart = ProcessCpuSeconds();
    });
    // A refused step would open the error box and wait for a person: give up instead.
    QTimer::singleShot(10000 + Steps * 10, &Form1, [] {
        std::fprintf(stderr, "bench_step: the window run did not finish; did a step fail?\n");
        std::exit(1);
    });
    // Steps count from the first tick, so the clock starts with the event loop.
    QCoreApplication::exec();

    const int Done = Form1.Simulation->StepCount;
    std::printf("window grid=%dx%d steps=%d steps_per_second=%.1f cpu_us_per_step=%.1f workload=%s\n",
                Form1.Simulation->ColCount, Form1.Simulation->RowCount, Done, Done / (double(ElapsedNs) * 1e-9),
                (CpuEnd - CpuStart) * 1e6 / Done, Workload.c_str());
    if (Resumes > 0)
        std::printf("# resumed %d time(s) with start / stop after the automatic stop\n", Resumes);
    std::fflush(stdout);
}

// What a 1 ms timer whose ticks do nothing delivers: the window's timer kind and QTimer's, the
// ceiling for the window and what Qt's own timer would give it.
template <typename TAnyTimer>
void RunBareTimer(int Ticks, const char* Name)
{
    TAnyTimer Timer;
    if constexpr (std::is_same_v<TAnyTimer, QTimer>)
        Timer.setTimerType(Qt::PreciseTimer);
    Timer.setInterval(1);
    QElapsedTimer Clock;
    int Done = 0;
    QObject::connect(&Timer, &TAnyTimer::timeout, &Timer, [&] {
        if (++Done == Ticks)
            QCoreApplication::quit();
    });
    Timer.start();
    Clock.start();
    QCoreApplication::exec();
    std::printf("timer kind=%s ticks=%d ticks_per_second=%.1f (an empty 1 ms timer, for comparison)\n", Name, Done,
                Done / (double(Clock.nsecsElapsed()) * 1e-9));
    std::fflush(stdout);
}

void RunBareTimers(int Ticks)
{
    RunBareTimer<TTimer>(Ticks, "window");
    RunBareTimer<QTimer>(Ticks, "qtimer");
}

int RunWindow(const TOptions& Options, int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication Application(argc, argv);
    RunBareTimers(Options.Steps.value_or(2000));
    for (const std::string& Workload : Options.Workloads)
        RunWindowOnce(Workload, Options.Steps.value_or(2000));
    return 0;
}

#else

int RunWindow(const TOptions&, int, char**)
{
    std::fprintf(stderr, "bench_step: --window needs the window library (window/), which this build does not have\n");
    return 2;
}

#endif

} // namespace

// The same sweep as 4 shards one after another plus their merge, against one process; then the
// merge's speed.
int RunShards(const TOptions& Options)
{
#ifdef ORVENDALE_CLI
    return BenchShards(ORVENDALE_CLI, Options.Runs.value_or(1000), Options.Reps.value_or(3));
#else
    (void)Options;
    std::fprintf(stderr, "bench_step: --shards needs the console program, which this build does not have\n");
    return 2;
#endif
}

int main(int argc, char** argv)
{
    const TOptions Options = ParseOptions(argc, argv);
    if (Options.Window)
        return RunWindow(Options, argc, argv);
    if (Options.Sweep)
        return RunSweeps(Options);
    if (Options.Shards)
        return RunShards(Options);
    if (Options.Big)
        return RunBig(Options);
    if (Options.State)
        return RunStateFiles(Options);
    if (Options.Settle)
        return RunSettle(Options);
    if (Options.Class)
        return RunThresholdClassBench(Options.Reps);
    int Result = RunHeadless(Options);
    if (Result == 0)
        Result = RunSettle(Options);
    if (Result == 0)
        Result = RunThresholdClassBench(Options.Reps);
    if (Result == 0)
        Result = RunBig(Options);
    if (Result == 0)
        Result = RunStateFiles(Options);
#ifdef ORVENDALE_BENCH_SWEEP
    if (Result == 0)
        Result = RunSweeps(Options);
#endif
#ifdef ORVENDALE_CLI
    if (Result == 0)
        Result = RunShards(Options);
#endif
    return Result;
}
