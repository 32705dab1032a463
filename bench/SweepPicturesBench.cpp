// The cost of a sweep's pictures: the console program's sweep of runs, its summary, and the
// pictures it writes after the runs, timed as the program does them.
#include "bench/SweepPicturesBench.h"

#include "cli/options/Options.h"
#include "cli/outputs/AtomicFile.h"
#include "cli/outputs/Fingerprint.h"
#include "cli/outputs/PictureKit.h"
#include "cli/outputs/Summary.h"
#include "cli/outputs/SweepFiles.h"
#include "cli/run/Sweep.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QTemporaryDir>

namespace {

/// The sweep: thresholds 0,05 to 0,80 and death ages 5 to 80, both in 16 even steps, 3 seeds.
TCliOptions SweepOptions(int Jobs, const QTemporaryDir& Dir)
{
    TCliOptions Options;
    std::vector<std::string> Thresholds, DeathAges;
    for (int n = 1; n <= 16; ++n) {
        Thresholds.push_back("0," + std::to_string(5 * n / 10) + std::to_string(5 * n % 10));
        DeathAges.push_back(std::to_string(5 * n));
    }
    Options.Thresholds = TAxis::Of(TAxisKind::Threshold, Thresholds, ",");
    Options.DeathAges = TAxis::Of(TAxisKind::DeathAge, DeathAges, ",");
    Options.Seeds = TAxis::Of(TAxisKind::Seed, {"1", "2", "3"}, ",");
    Options.SeedsGiven = true;
    Options.Separator = ",";
    Options.Random = true;
    Options.Jobs = Jobs;
    Options.Quiet = true;
    Options.Summary = Dir.filePath(QStringLiteral("summary.csv"));
    return Options;
}

/// Seconds of one sweep with its summary, and its pictures when Options ask for them.
double TimeSweep(const TCliOptions& Options)
{
    const auto Start = std::chrono::steady_clock::now();
    std::vector<TRunRecord> Records;
    for (TRunOutput& Output : RunSweep(Options, nullptr, nullptr))
        Records.push_back(std::move(Output.Record));
    WriteOutput(Options.Summary, SummaryCsv(Records, SummaryContextOf(Options)));
    WriteSweepPictures({Options.Heatmap, Options.HeatmapData, Options.Measure, Options.ContactSheet}, Options.Axes(),
                       Options.SeedList(), FingerprintOf(Options, QString()), Records);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

double Median(std::vector<double> Values)
{
    std::sort(Values.begin(), Values.end());
    return Values[Values.size() / 2];
}

} // namespace

void BenchSweepPictures(int Reps)
{
    // The heat map draws with widgets; Qt's offscreen platform serves where none is set.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int Argc = 1;
    char Name[] = "bench_step";
    char* Argv[] = {Name, nullptr};
    const QApplication Application(Argc, Argv);
    // The pictures are linked in: the module sits beside the console program, not this one.
    UsePictureKit(GuiPictureKit());
    const int Jobs = int(std::max(1u, std::thread::hardware_concurrency()));
    const QTemporaryDir Dir;
    const TCliOptions Plain = SweepOptions(Jobs, Dir);
    TCliOptions Pictures = Plain;
    Pictures.Heatmap = Dir.filePath(QStringLiteral("heatmap.png"));
    Pictures.HeatmapData = Dir.filePath(QStringLiteral("heatmap.csv"));
    Pictures.ContactSheet = Dir.filePath(QStringLiteral("sheet.png"));
    // As the command line sets them for these outputs.
    Pictures.KeepPictures = true;

    // Alternating, so that a load that comes and goes on the machine weighs on both alike.
    std::vector<double> Without, With;
    for (int Rep = 0; Rep < Reps; ++Rep) {
        Without.push_back(TimeSweep(Plain));
        With.push_back(TimeSweep(Pictures));
    }
    const double Plainly = Median(Without), Drawn = Median(With);
    std::printf("sweep_pictures ratio=%.3f runs=%zu jobs=%d seconds_without=%.3f seconds_with=%.3f\n", Drawn / Plainly,
                Plain.RunCount(), Jobs, Plainly, Drawn);
    std::fflush(stdout);
}
