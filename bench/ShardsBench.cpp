#include "bench/ShardsBench.h"

#include "cli/options/Options.h"
#include "cli/outputs/Fingerprint.h"
#include "cli/outputs/Summary.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <QDir>
#include <QTemporaryDir>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace {

// The processor seconds (user and system) of the children waited for so far, and the peak
// memory (resident, in kB) of the last one.
double ChildSeconds = 0;
long ChildPeakKb = 0;

// Runs Arguments (the program first) in Folder with its output thrown away; its exit status, -1
// when it could not start or did not exit. Adds its processor time to ChildSeconds and keeps its
// peak memory in ChildPeakKb. The peak comes from GNU time, which forks the program from its own
// small process: a child spawned from this one would count this process' memory as its own, as
// the kernel carries the peak over an exec.
int Spawn(const std::vector<std::string>& Arguments, const std::string& Folder)
{
    const std::string PeakFile = Folder + "/peak-kb";
    std::vector<std::string> Timed{"/usr/bin/time", "-f", "%M", "-o", PeakFile};
    Timed.insert(Timed.end(), Arguments.begin(), Arguments.end());
    std::vector<char*> Argv;
    for (const std::string& Each : Timed)
        Argv.push_back(const_cast<char*>(Each.c_str()));
    Argv.push_back(nullptr);
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addchdir_np(&Actions, Folder.c_str());
    posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t Child = 0;
    const int Started = posix_spawn(&Child, Argv[0], &Actions, nullptr, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    int Status = 0;
    struct rusage Usage = {};
    if (Started != 0 || wait4(Child, &Status, 0, &Usage) != Child || !WIFEXITED(Status))
        return -1;
    ChildPeakKb = 0;
    std::ifstream(PeakFile) >> ChildPeakKb;
    ChildSeconds += double(Usage.ru_utime.tv_sec + Usage.ru_stime.tv_sec) +
                    double(Usage.ru_utime.tv_usec + Usage.ru_stime.tv_usec) * 1e-6;
    return WEXITSTATUS(Status);
}

double Seconds(std::chrono::steady_clock::time_point Start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

double Median(std::vector<double> Values)
{
    std::sort(Values.begin(), Values.end());
    return Values[Values.size() / 2];
}

std::string Contents(const std::string& Path)
{
    std::ifstream File(Path, std::ios::binary);
    std::ostringstream Text;
    Text << File.rdbuf();
    return Text.str();
}

// Times the merge of ShardCount shards of PerShard runs each, written as a sweep of the defaults
// writes them (rows and fingerprints) into Folder, and prints its line.
int BenchMerge(const char* Cli, const std::string& Folder, int PerShard, int ShardCount, int Reps)
{
    TCliOptions Options;
    Options.Separator = ",";
    Options.SeedsGiven = true;
    Options.Seeds = TAxis::Of(TAxisKind::Seed, {"0:" + std::to_string(PerShard * ShardCount - 1)}, ",");
    Options.Summary = QStringLiteral("big.csv");
    Options.Sharded = true;
    const TSummaryContext Context = SummaryContextOf(Options);
    const std::string Merged = "big" + std::to_string(ShardCount) + "-merged.csv";
    std::vector<std::string> Merge{Cli, "merge", "--summary", Merged};
    std::string Csv;
    for (int k = 1; k <= ShardCount; ++k) {
        Options.Shard = {std::size_t(k), std::size_t(ShardCount)};
        const std::string Name = "big" + std::to_string(ShardCount) + "-" + std::to_string(k) + ".csv";
        Csv = SummaryHeader;
        for (std::size_t Number = Options.FirstRun(); Number <= Options.LastRun(); ++Number) {
            TRunRecord Record;
            const TRunParameters Run = Options.RunAt(Number);
            Record.Run.Number = Number;
            Record.Run.ThreshText = Run.ThreshText;
            Record.Run.DeathText = Run.DeathText;
            Record.Run.Seed = Run.Seed;
            Record.StepsRun = 80;
            Record.Ending = TRunEnd::AutomaticStop;
            Record.Developed = 4000 + int(Number % 1000);
            Record.FilledStep = 60 + int(Number % 7);
            Record.Born = Record.Developed + 300;
            Record.Died = 300;
            Csv += SummaryRow(Record, Context);
        }
        std::ofstream(Folder + "/" + Name, std::ios::binary) << Csv;
        std::ofstream(Folder + "/" + Name + ".json", std::ios::binary)
            << FingerprintBytes(FingerprintOf(Options, QString())).toStdString();
        Merge.push_back(Name);
    }
    std::vector<double> BigSeconds, BigCpu;
    for (int Rep = 0; Rep < Reps; ++Rep) {
        const auto Start = std::chrono::steady_clock::now();
        const double Cpu = ChildSeconds;
        if (Spawn(Merge, Folder) != 0)
            return std::fprintf(stderr, "bench_step: the merge of %d rows failed\n", PerShard * ShardCount), 1;
        BigSeconds.push_back(Seconds(Start));
        BigCpu.push_back(ChildSeconds - Cpu);
    }
    std::printf("merge rows=%d shards=%d rows_per_second=%.0f seconds=%.3f cpu_seconds=%.3f peak_mb=%.1f\n",
                PerShard * ShardCount, ShardCount, PerShard * ShardCount / Median(BigSeconds), Median(BigSeconds),
                Median(BigCpu), double(ChildPeakKb) / 1024);
    std::fflush(stdout);
    return 0;
}

} // namespace

int BenchShards(const char* Cli, int Runs, int Reps)
{
    const QTemporaryDir Dir;
    const std::string Folder = Dir.path().toStdString();
    const std::vector<std::string> Sweep{Cli, "--separator", ",", "--seed", "0:" + std::to_string(Runs - 1), "--quiet"};
    // Wall seconds, and processor seconds: on a shared machine the wall time of each process
    // grows with the others' load, its processor time much less.
    std::vector<double> OneSeconds, ShardSeconds, MergeSeconds, OneCpu, ShardCpu;
    for (int Rep = 0; Rep < Reps; ++Rep) {
        std::vector<std::string> One = Sweep;
        One.insert(One.end(), {"--summary", "one.csv"});
        auto Start = std::chrono::steady_clock::now();
        double Cpu = ChildSeconds;
        if (Spawn(One, Folder) != 0)
            return std::fprintf(stderr, "bench_step: the sweep in one process failed\n"), 1;
        OneSeconds.push_back(Seconds(Start));
        OneCpu.push_back(ChildSeconds - Cpu);
        Cpu = ChildSeconds;

        Start = std::chrono::steady_clock::now();
        for (int k = 1; k <= 4; ++k) {
            std::vector<std::string> Shard = Sweep;
            Shard.insert(Shard.end(), {"--shard", std::to_string(k) + "/4", "--summary", "shard{shard}.csv"});
            if (Spawn(Shard, Folder) != 0)
                return std::fprintf(stderr, "bench_step: shard %d failed\n", k), 1;
        }
        const double Shards = Seconds(Start);
        Start = std::chrono::steady_clock::now();
        if (Spawn({Cli, "merge", "shard1.csv", "shard2.csv", "shard3.csv", "shard4.csv", "--summary", "merged.csv"}, Folder) != 0)
            return std::fprintf(stderr, "bench_step: the merge failed\n"), 1;
        MergeSeconds.push_back(Seconds(Start));
        ShardSeconds.push_back(Shards + MergeSeconds.back());
        ShardCpu.push_back(ChildSeconds - Cpu);
        if (Contents(Folder + "/merged.csv") != Contents(Folder + "/one.csv"))
            return std::fprintf(stderr, "bench_step: the merged summary is not the one process' summary\n"), 1;
    }
    std::printf("shards runs=%d shards=4 ratio=%.3f one_process_s=%.3f shards_and_merge_s=%.3f merge_s=%.3f "
                "cpu_ratio=%.3f\n",
                Runs, Median(ShardSeconds) / Median(OneSeconds), Median(OneSeconds), Median(ShardSeconds),
                Median(MergeSeconds), Median(ShardCpu) / Median(OneCpu));
    std::fflush(stdout);

    // The merge alone, of 4 shards of 25,000 runs each and of 100 shards of 10,000: summaries as a
    // sweep of the defaults writes them, with their fingerprints.
    for (const auto& [PerShard, ShardCount] : {std::pair{25000, 4}, std::pair{10000, 100}})
        if (BenchMerge(Cli, Folder, PerShard, ShardCount, Reps) != 0)
            return 1;

    // A shard with nothing left to run (its summary whole, resumed): all that a shard costs
    // besides its runs, the program's start, its plan and the reading of its record.
    {
        std::vector<std::string> Start{Cli,      "--separator", ",",         "--grid",    "4x4",           "--seed", "0:9999999",
                                       "--shard", "1/1000000",  "--summary", "start{shard}.csv", "--quiet"};
        if (Spawn(Start, Folder) != 0)
            return std::fprintf(stderr, "bench_step: the shard to resume failed\n"), 1;
        Start.push_back("--resume");
        std::vector<double> StartSeconds, StartCpu;
        long StartPeak = 0;
        for (int Rep = 0; Rep < std::max(Reps, 5); ++Rep) {
            const auto Begin = std::chrono::steady_clock::now();
            const double Cpu = ChildSeconds;
            if (Spawn(Start, Folder) != 0)
                return std::fprintf(stderr, "bench_step: the resumed shard failed\n"), 1;
            StartSeconds.push_back(Seconds(Begin));
            StartCpu.push_back(ChildSeconds - Cpu);
            StartPeak = std::max(StartPeak, ChildPeakKb);
        }
        std::printf("shard_start seconds=%.3f cpu_seconds=%.3f peak_mb=%.1f\n", Median(StartSeconds), Median(StartCpu),
                    double(StartPeak) / 1024);
        std::fflush(stdout);
    }

    // One shard of a huge sweep against the same runs as a sweep of their own: the shard plans
    // only its own runs and records the sweep's ranges, not their values.
    const std::vector<std::string> Tiny{Cli, "--separator", ",", "--grid", "10x10", "--steps", "5", "--random", "on",
                                        "--jobs", "1", "--quiet"};
    std::vector<double> SliceSeconds, OwnSeconds;
    long SlicePeak = 0, OwnPeak = 0;
    for (int Rep = 0; Rep < Reps; ++Rep) {
        std::vector<std::string> Slice = Tiny;
        Slice.insert(Slice.end(), {"--seed", "1:10000000", "--shard", "1/1000", "--summary", "slice{shard}.csv", "--overwrite"});
        auto Start = std::chrono::steady_clock::now();
        if (Spawn(Slice, Folder) != 0)
            return std::fprintf(stderr, "bench_step: the shard of 10000000 runs failed\n"), 1;
        SliceSeconds.push_back(Seconds(Start));
        SlicePeak = std::max(SlicePeak, ChildPeakKb);
        std::vector<std::string> Own = Tiny;
        Own.insert(Own.end(), {"--seed", "1:10000", "--summary", "own.csv", "--overwrite"});
        Start = std::chrono::steady_clock::now();
        if (Spawn(Own, Folder) != 0)
            return std::fprintf(stderr, "bench_step: the sweep of 10000 runs failed\n"), 1;
        OwnSeconds.push_back(Seconds(Start));
        OwnPeak = std::max(OwnPeak, ChildPeakKb);
    }
    const std::string SliceRows = Contents(Folder + "/slice0001.csv"), OwnRows = Contents(Folder + "/own.csv");
    if (SliceRows.empty() || SliceRows != OwnRows)
        return std::fprintf(stderr, "bench_step: the shard's rows are not the same runs' rows\n"), 1;
    std::printf("shard_slice runs=10000 of=10000000 seconds=%.3f peak_mb=%.1f fingerprint_bytes=%zu own_sweep_seconds=%.3f "
                "own_sweep_peak_mb=%.1f ratio=%.2f\n",
                Median(SliceSeconds), double(SlicePeak) / 1024, Contents(Folder + "/slice0001.csv.json").size(),
                Median(OwnSeconds), double(OwnPeak) / 1024, Median(SliceSeconds) / Median(OwnSeconds));
    std::fflush(stdout);
    return 0;
}
