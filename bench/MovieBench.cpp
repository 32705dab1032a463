// The cost of a movie: the console program's run with a picture at every step, written as PNG
// frames into a folder or as an animated GIF, timed as the program does them (files included).
#include "bench/MovieBench.h"

#include "cli/options/Options.h"
#include "cli/run/Sweep.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

constexpr int RunsPerTime = 10;

double Median(std::vector<double> Values)
{
    std::sort(Values.begin(), Values.end());
    return Values[Values.size() / 2];
}

// The run of the designed defaults with Output set, RunsPerTime times; seconds in all. Each run
// writes new files, as a run does: a file replaced by rename is flushed first by the file system.
double RunTimes(const QTemporaryDir& Dir, int Rep, const char* Kind, int Scale, qint64& Bytes)
{
    TCliOptions Options;
    // A string moved in rather than a literal assigned: GCC 12 inlines the literal's assignment
    // here into a copy it wrongly takes for an overlapping one (-Wrestrict).
    Options.Separator = std::string(",");
    Options.Seeds = TAxis::OfValues(TAxisKind::Seed, {"0"});
    Options.Jobs = 1;
    Options.MovieScale = Scale;
    double Seconds = 0;
    for (int n = 0; n < RunsPerTime; ++n) {
        const QString Name = Dir.filePath(QStringLiteral("%1_%2_%3_%4").arg(QLatin1String(Kind)).arg(Scale).arg(Rep).arg(n));
        if (QLatin1String(Kind) == QLatin1String("frames")) {
            QDir().mkpath(Name);
            Options.Frames = Name;
        } else {
            Options.Movie = Name + QStringLiteral(".gif");
        }
        const auto Start = std::chrono::steady_clock::now();
        const std::vector<TRunOutput> Outputs = RunSweep(Options, nullptr, nullptr);
        Seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
        if (Outputs.size() != 1 || Outputs.front().Record.Ending == TRunEnd::Error) {
            std::fprintf(stderr, "bench_step: the movie's run failed\n");
            return -1;
        }
        Bytes = 0;
        if (Options.Frames.isEmpty())
            Bytes = QFileInfo(Options.Movie).size();
        else
            for (const QFileInfo& Frame : QDir(Name).entryInfoList(QDir::Files))
                Bytes += Frame.size();
    }
    return Seconds;
}

} // namespace

void BenchMovie(int Reps)
{
    const QTemporaryDir Dir;
    std::vector<double> Frames, Movie, Small;
    qint64 FrameBytes = 0, MovieBytes = 0, SmallBytes = 0;
    for (int Rep = 0; Rep < 2 * Reps + 1; ++Rep) {
        Frames.push_back(RunTimes(Dir, Rep, "frames", 4, FrameBytes));
        Movie.push_back(RunTimes(Dir, Rep, "movie", 4, MovieBytes));
        Small.push_back(RunTimes(Dir, Rep, "movie", 1, SmallBytes));
        if (Frames.back() < 0 || Movie.back() < 0 || Small.back() < 0)
            return;
    }
    std::printf("movie grid=101x101 ratio=%.3f\n", Median(Movie) / Median(Frames));
    std::printf("# a run of 80 steps with a picture every step: PNG frames %.1f ms (%lld bytes), GIF movie %.1f ms "
                "(%lld bytes), at scale 1 %.1f ms (%lld bytes)\n",
                Median(Frames) * 1e3 / RunsPerTime, static_cast<long long>(FrameBytes), Median(Movie) * 1e3 / RunsPerTime,
                static_cast<long long>(MovieBytes), Median(Small) * 1e3 / RunsPerTime, static_cast<long long>(SmallBytes));
    std::fflush(stdout);
}
