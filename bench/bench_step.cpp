// The benchmark program: times the model's step headless on the designed grid and on larger ones,
// beside the plain reference step in the same run, or runs the real window with its 1 ms timer.
//
//   bench_step [--workload defaults|full] [--grid C R] [--steps N] [--reps N] [--no-reference]
//   bench_step --window [--workload defaults|full] [--steps N]
//   bench_step --sweep [--reps N]
//
// Each measurement line gives medians over repeated runs after one warm-up run; a run starts from
// a fresh set-up and times each of its steps (see MedianStep). A fast and a reference run go side
// by side, step for step, so that a load that comes and goes on the machine weighs on both alike;
// each pair must end bit for bit the same or the program fails.
#include "simulation/Scenario.h"
#include "simulation/Simulation.h"
#include "tests/reference/ReferenceStep.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#ifdef ORVENDALE_BENCH_SWEEP
#include "bench/SweepPicturesBench.h"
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
};

[[noreturn]] void Usage(const char* Problem)
{
    std::fprintf(stderr,
                 "bench_step: %s\n"
                 "usage: bench_step [--workload defaults|full] [--grid C R] [--steps N] [--reps N] [--no-reference]\n"
                 "       bench_step --window [--workload defaults|full] [--steps N]\n"
                 "       bench_step --sweep [--reps N]\n",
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
        } else if (Arg == "--no-reference") {
            Options.Reference = false;
        } else if (Arg == "--window") {
            Options.Window = true;
        } else if (Arg == "--sweep") {
            Options.Sweep = true;
        } else {
            Usage(("unknown option " + Arg).c_str());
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

bool SameState(const TRun& a, const TRun& b)
{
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

using TStepFunction = TStepResult (*)(TSimulation&, const TStepInput&, TCanvas&);

TStepResult FastStep(TSimulation& Sim, const TStepInput& Input, TCanvas& Canvas) { return Sim.Step(Input, Canvas); }

// The time of one step.
double TimeStep(TRun& Run, TStepFunction Step, const TStepInput& Input)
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

            // The two runs go step by step side by side, so that a machine whose speed drifts
            // (other work, clock changes) weighs on both alike and the ratio holds.
            std::vector<std::vector<double>> Fast, Reference;
            for (int Rep = -1; Rep < Reps; ++Rep) { // repetition -1 warms up
                TRun FastRun(Cols, Rows);
                std::optional<TRun> ReferenceRun;
                if (Options.Reference)
                    ReferenceRun.emplace(Cols, Rows);
                std::vector<double> FastNs, ReferenceNs;
                for (int s = 0; s < Steps; ++s) {
                    FastNs.push_back(TimeStep(FastRun, FastStep, Input));
                    if (Options.Reference)
                        ReferenceNs.push_back(TimeStep(*ReferenceRun, ReferenceStep, Input));
                }
                if (Options.Reference && !SameState(FastRun, *ReferenceRun)) {
                    std::fprintf(stderr, "bench_step: the fast step and the reference step differ on %s %dx%d\n",
                                 Workload.c_str(), Cols, Rows);
                    return 1;
                }
                if (Rep >= 0) {
                    Fast.push_back(std::move(FastNs));
                    Reference.push_back(std::move(ReferenceNs));
                }
            }
            const double FastMedian = MedianStep(Fast);
            std::printf("workload=%s grid=%dx%d steps=%d ns_per_step=%.0f ns_per_cell_step=%.2f\n", Workload.c_str(),
                        Cols, Rows, Steps, FastMedian, FastMedian / Cells);
            if (Options.Reference) {
                const double ReferenceMedian = MedianStep(Reference);
                std::printf("reference workload=%s grid=%dx%d steps=%d ns_per_step=%.0f ns_per_cell_step=%.2f "
                            "speedup=%.2f\n",
                            Workload.c_str(), Cols, Rows, Steps, ReferenceMedian, ReferenceMedian / Cells,
                            ReferenceMedian / FastMedian);
            }
            std::fflush(stdout);
        }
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

int main(int argc, char** argv)
{
    const TOptions Options = ParseOptions(argc, argv);
    if (Options.Window)
        return RunWindow(Options, argc, argv);
    if (Options.Sweep) {
#ifdef ORVENDALE_BENCH_SWEEP
        BenchSweepPictures(argc, argv, Options.Reps.value_or(3));
        return 0;
#else
        Usage("--sweep needs the console program in the build");
#endif
    }
    return RunHeadless(Options);
}
