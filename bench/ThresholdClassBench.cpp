#include "bench/ThresholdClassBench.h"

#include "simulation/Run.h"
#include "simulation/Scenario.h"
#include "study/Atlas.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

double Since(std::chrono::steady_clock::time_point Start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

double Median(std::vector<double> Values)
{
    std::sort(Values.begin(), Values.end());
    return Values[Values.size() / 2];
}

double Seconds(const TRunSettings& Settings)
{
    const auto Start = std::chrono::steady_clock::now();
    TModelRun Run(Settings);
    Run.Begin();
    while (Run.Step()) {
    }
    return Since(Start);
}

} // namespace

// The overhead: a run that tracks its class against the same run without, on the defaults to
// their automatic stop at 101 x 101 and 1010 x 1010 cells and on the full workload for 80 steps at
// 101 x 101, set-up included; medians of runs taken in turn.
// The atlas: [0,2, 0,8] at death age 40 on the defaults' 101 x 101 grid, one run per class,
// against a sweep of as many thresholds evenly spaced over the range as the atlas has classes,
// taking turns (three times, or Reps); the sweep's distinct runs are the classes its thresholds
// fall in.
int RunThresholdClassBench(std::optional<int> Reps)
{
    struct TCase {
        const char* Workload;
        std::int32_t Side;
        std::optional<std::int32_t> Limit;
        int Reps;
    };
    for (const TCase& Case : {TCase{"defaults", 101, std::nullopt, 41}, TCase{"defaults", 1010, std::nullopt, 7},
                              TCase{"full", 101, 80, 21}}) {
        TRunSettings Plain;
        Plain.Input = std::string(Case.Workload) == "full" ? FullInput() : DefaultInput();
        Plain.ColCount = Plain.RowCount = Case.Side;
        Plain.StepLimit = Case.Limit;
        TRunSettings Tracked = Plain;
        Tracked.TrackThresholdClass = true;
        std::vector<double> PlainSeconds, TrackedSeconds;
        for (int Rep = -1; Rep < Reps.value_or(Case.Reps); ++Rep) { // repetition -1 warms up
            const double P = Seconds(Plain), T = Seconds(Tracked);
            if (Rep >= 0) {
                PlainSeconds.push_back(P);
                TrackedSeconds.push_back(T);
            }
        }
        std::printf("threshold_class_overhead grid=%dx%d workload=%s ratio=%.3f\n", Case.Side, Case.Side, Case.Workload,
                    Median(TrackedSeconds) / Median(PlainSeconds));
        std::fflush(stdout);
    }

    TAtlasSpec Spec;
    Spec.Run.DeathText = "40";
    Spec.From = "0,2";
    Spec.To = "0,8";
    TRunOptions Options;
    const auto [Low, High] = AtlasRange(Spec);
    // The atlas and the dense sweep take turns, the medians of their times compared.
    std::vector<double> AtlasTimes, DenseTimes;
    TAtlas Atlas;
    std::vector<bool> Met;
    for (int Rep = 0; Rep < Reps.value_or(3); ++Rep) {
        auto Start = std::chrono::steady_clock::now();
        Atlas = RunAtlas(Spec, Options);
        AtlasTimes.push_back(Since(Start));
        const std::size_t Classes = Atlas.Classes.size();
        Met.assign(Classes, false);
        Start = std::chrono::steady_clock::now();
        for (std::size_t k = 0; k < Classes; ++k) {
            const long double X = Classes == 1 ? Low : Low + (High - Low) * static_cast<long double>(k) / static_cast<long double>(Classes - 1);
            TRunParameters Run = Spec.Run;
            Run.ThreshText = ThresholdEndText(X, Run.Separator);
            RunModel(Run, Options);
            for (std::size_t c = 0; c < Classes; ++c)
                if (Atlas.Classes[c].Class->Contains(X))
                    Met[c] = true;
        }
        DenseTimes.push_back(Since(Start));
    }
    const std::size_t Classes = Atlas.Classes.size();
    const double AtlasSeconds = Median(AtlasTimes), DenseSeconds = Median(DenseTimes);
    const std::size_t Distinct = std::size_t(std::count(Met.begin(), Met.end(), true));
    std::printf("atlas grid=101x101 classes=%zu runs=%zu dense_runs=%zu ratio=%.3f\n", Classes, Atlas.Runs, Classes,
                AtlasSeconds / DenseSeconds);
    std::printf("# death age 40, thresholds 0,2 to 0,8: the dense sweep of %zu thresholds met %zu distinct runs and "
                "missed %zu classes; atlas %.3f s, dense sweep %.3f s\n",
                Classes, Distinct, Classes - Distinct, AtlasSeconds, DenseSeconds);
    std::fflush(stdout);
    return 0;
}
