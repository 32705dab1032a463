// orvendale-cli atlas: one run per threshold class over a threshold range, for every other
// combination of values, written as a summary with the classes' columns, and the transitions of
// a measure between neighbouring classes.
#include "cli/atlas/AtlasCommand.h"

#include "cli/options/Options.h"
#include "cli/outputs/AtomicFile.h"
#include "cli/outputs/Summary.h"
#include "study/Atlas.h"

#include <cstdio>
#include <stdexcept>

namespace {

// The exit statuses: 2 when arguments are refused, also when the walk itself throws
// std::invalid_argument, and 1 when a run fails, the walk stops early or an output cannot be
// written.
constexpr int UsageError = 2;
constexpr int RunFailed = 1;

// Messages go to stderr, because --summary - sends the summary to standard output and the two must
// not mix.
void Report(const QString& Message)
{
    std::fprintf(stderr, "orvendale-cli atlas: %s\n", Message.toLocal8Bit().constData());
}

// The transitions file: one row per change of the measure between neighbouring classes.
QByteArray TransitionsCsv(const std::vector<TAtlasTransition>& Transitions,
                          TSweepMeasure Measure, const std::string& Separator)
{
    std::string Csv = "measure,death_age,seed,below_run,above_run,below_threshold_high,above_threshold_low,below_value,above_value\n";
    // A record without a value for the measure gives an empty field, so that it cannot be mistaken
    // for a measured 0.
    const auto Value = [Measure](const TRunRecord& Record) {
        const std::optional<std::int64_t> Measured = MeasuredValue(Record, Measure);
        return Measured ? std::to_string(*Measured) : std::string();
    };
    for (const TAtlasTransition& Change : Transitions) {
        const TRunRecord& Below = *Change.Below;
        // The change lies between the two thresholds written: the high end of the class below and
        // the low end of the class above. Death age and seed are taken from Below alone, since
        // both sides belong to one combination. Class is dereferenced unchecked, so the records
        // must come from runs made with ThresholdClass set.
        Csv += std::string(SweepMeasureName(Measure)) + "," + CsvField(Below.Run.DeathText) + "," +
               (Below.Run.Seed ? std::to_string(*Below.Run.Seed) : std::string()) + "," + std::to_string(Below.Run.Number) + "," +
               std::to_string(Change.Above->Run.Number) + "," + CsvField(ThresholdEndText(Below.Class->High, Separator)) + "," +
               CsvField(ThresholdEndText(Change.Above->Class->Low, Separator)) + "," + Value(Below) + "," + Value(*Change.Above) + "\n";
    }
    return QByteArray::fromStdString(Csv);
}

} // namespace

// Arguments is taken by value because the range in it is rewritten before ParseCommandLine sees
// it. The files are written only after the walk, so a refused argument or an exception from the
// walk leaves this function before it writes any.
int RunAtlasCommand(QStringList Arguments)
{
    // --threshold A:B is the range; every other option is read as a sweep reads it, with the
    // threshold A in its place.
    std::optional<std::pair<QString, QString>> Range;
    for (qsizetype n = 1; n < Arguments.size(); ++n) {
        QString Value;
        // A --threshold that ends the arguments has no value to take and matches neither form, so
        // it is passed over here and left to the checks below.
        if (Arguments[n] == QLatin1String("--threshold") && n + 1 < Arguments.size())
            Value = Arguments[n + 1];
        else if (Arguments[n].startsWith(QLatin1String("--threshold=")))
            Value = Arguments[n].mid(12);
        else
            continue;
        const QStringList Ends = Value.split(QLatin1Char(':'));
        // Exactly one colon is required: "3" splits into one part and "1:2:3" into three, and both
        // are refused, as is a second range. An empty end, as in ":5", still counts as a part and
        // passes this test.
        if (Range || Ends.size() != 2) {
            Report(QStringLiteral("takes one range --threshold A:B (the lowest and highest threshold), not '%1'").arg(Value));
            return UsageError;
        }
        Range = std::pair{Ends[0], Ends[1]};
        // The form the user chose is kept: "--threshold 2:5" becomes "--threshold 2" and
        // "--threshold=2:5" becomes "--threshold=2". The high end lives on only in Range.
        if (Arguments[n] == QLatin1String("--threshold"))
            Arguments[n + 1] = Ends[0];
        else
            Arguments[n] = QStringLiteral("--threshold=") + Ends[0];
    }
    if (!Range) {
        Report(QStringLiteral("needs the range --threshold A:B"));
        return UsageError;
    }
    const TCliCommand Command = ParseCommandLine(Arguments);
    if (Command.Action == TCliCommand::UsageError) {
        Report(Command.Output);
        return Command.ExitStatus();
    }
    if (Command.Action != TCliCommand::Run) {
        std::fputs(Command.Output.toUtf8().constData(), stdout);
        return Command.ExitStatus();
    }
    const TCliOptions& Options = Command.Options;
    // What a sweep writes per run, or reads, the atlas does not (yet): refused rather than ignored.
    for (const auto& [Name, Given] : {std::pair{"--png", !Options.Png.isEmpty()}, std::pair{"--frames", !Options.Frames.isEmpty()},
                                      std::pair{"--series", !Options.Series.isEmpty()}, std::pair{"--plot", !Options.Plot.isEmpty()},
                                      std::pair{"--save-state", !Options.SaveState.isEmpty()}, std::pair{"--movie", !Options.Movie.isEmpty()},
                                      std::pair{"--heatmap", !Options.Heatmap.isEmpty()},
                                      std::pair{"--heatmap-data", !Options.HeatmapData.isEmpty()},
                                      std::pair{"--contact-sheet", !Options.ContactSheet.isEmpty()},
                                      std::pair{"--load-state", !Options.LoadState.isEmpty()}, std::pair{"--design", Options.Design.has_value()},
                                      std::pair{"--ci-target", Options.CiTarget.has_value()}, std::pair{"--resume", Options.Resume},
                                      std::pair{"--shard", Options.Sharded}}) {
        if (Given) {
            Report(QStringLiteral("%1 is not an option of the atlas").arg(QLatin1String(Name)));
            return UsageError;
        }
    }
    if (Options.Thresholds.size() != 1) {
        Report(QStringLiteral("takes one range --threshold A:B and no other threshold"));
        return UsageError;
    }
    if (Options.Summary.isEmpty()) {
        Report(QStringLiteral("needs --summary FILE (or - for standard output): the atlas' classes"));
        return UsageError;
    }

    // The range is read before anything runs: a text the model refuses is a usage error.
    TAtlasSpec Checked;
    // Run numbers start at 1. The first combination is enough for this check, as every combination
    // walks the same two ends.
    Checked.Run = Options.RunAt(1);
    Checked.From = Range->first.toStdString();
    Checked.To = Range->second.toStdString();
    try {
        // Called only for the exception it throws on a bad range; its result is not used.
        AtlasRange(Checked);
    } catch (const std::invalid_argument& Usage) {
        Report(QString::fromStdString(Usage.what()));
        return UsageError;
    }
    // With a single threshold left, the sweep's runs are exactly these combinations: 3 death ages
    // and 2 seeds give 6.
    const std::size_t Combinations = Options.DeathAges.size() * Options.Seeds.size();
    if (Options.Check) {
        std::printf("atlas combinations=%zu from=%s to=%s max_runs=%zu jobs=%d\n", Combinations, Checked.From.c_str(),
                    Checked.To.c_str(), Options.MaxRuns, Options.Jobs);
        return 0;
    }
    TSummaryContext Context = SummaryContextOf(Options);
    // Set together with Run.ThresholdClass below: one is for the summary's columns, the other for
    // the runs that fill them.
    Context.ThresholdClass = true;
    TRunOptions Run;
    Run.TrackFilled = true;
    Run.TrackSettling = Options.Settling;
    Run.UntilSettled = Options.UntilSettled;
    Run.ThresholdClass = true;
    // Every combination of the other values: death ages, then seeds, as a sweep orders them.
    std::vector<TRunRecord> Classes;
    std::size_t Runs = 0;
    int Exit = 0;
    try {
        for (std::size_t c = 0; c < Combinations; ++c) {
            TAtlasSpec Spec;
            // RunAt counts from 1 with the seeds innermost: for 2 seeds, c = 0 and 1 are the first
            // death age and c = 2 starts the second.
            Spec.Run = Options.RunAt(c + 1);
            Spec.From = Range->first.toStdString();
            Spec.To = Range->second.toStdString();
            Spec.MaxRuns = Options.MaxRuns - Classes.size();
            Spec.Jobs = std::size_t(Options.Jobs);
            Run.FallbackSeed = Spec.Run.Seed.value_or(Options.Seeds.Seed(0));
            TAtlas Atlas = RunAtlas(Spec, Run);
            Runs += Atlas.Runs;
            for (TRunRecord& Record : Atlas.Classes) {
                // Numbers run on across the combinations: after 4 classes of the first, the second
                // starts at 5. The transitions file names its runs by these numbers.
                Record.Run.Number = Classes.size() + 1;
                // A failed run keeps its place among the classes and only changes the exit status;
                // the walk goes on.
                if (Record.Ending == TRunEnd::Error)
                    Exit = RunFailed;
                Classes.push_back(std::move(Record));
            }
            // A stop ends the whole walk, so later combinations are not begun, but the classes
            // found so far are still written below.
            if (Atlas.Stopped) {
                Report(QStringLiteral("stopped at --max-runs %1 with %2 classes found, every class up to the threshold %3 of "
                                      "death age %4; run again with a larger --max-runs")
                           .arg(qulonglong(Options.MaxRuns))
                           .arg(qulonglong(Classes.size()))
                           .arg(QString::fromStdString(ThresholdEndText(Atlas.Covered, Options.Separator)),
                                QString::fromStdString(Spec.Run.DeathText)));
                Exit = RunFailed;
                break;
            }
        }
    } catch (const std::invalid_argument& Usage) {
        // This handler must come before the one for std::exception, its base class, or a usage
        // error would end with status 1.
        Report(QString::fromStdString(Usage.what()));
        return UsageError;
    } catch (const std::exception& Failure) {
        Report(QString::fromStdString(Failure.what()));
        return RunFailed;
    }
    try {
        WriteOutput(Options.Summary, SummaryCsv(Classes, Context), TSync::Yes);
        if (!Options.Transitions.isEmpty()) {
            // Neighbours within one combination only.
            std::vector<TAtlasTransition> Transitions;
            std::size_t First = 0;
            // The loop runs one past the last class to close the last group. With 5 classes, the
            // first 3 of one combination, n = 3 hands on classes 0 to 2 and n = 5 classes 3 and 4.
            for (std::size_t n = 1; n <= Classes.size(); ++n) {
                if (n < Classes.size() && Classes[n].Run.DeathText == Classes[n - 1].Run.DeathText &&
                    Classes[n].Run.Seed == Classes[n - 1].Run.Seed)
                    continue;
                // Part is a copy that dies with this pass, so pointers into it are turned into
                // offsets and applied to Classes: offset 1 in a part that starts at 3 is
                // Classes[4]. Classes must not grow while Transitions is in use.
                const std::vector<TRunRecord> Part(Classes.begin() + std::ptrdiff_t(First), Classes.begin() + std::ptrdiff_t(n));
                for (const TAtlasTransition& Change : AtlasTransitions(Part, Options.Measure))
                    Transitions.push_back({&Classes[First + std::size_t(Change.Below - Part.data())],
                                           &Classes[First + std::size_t(Change.Above - Part.data())]});
                First = n;
            }
            WriteOutput(Options.Transitions, TransitionsCsv(Transitions, Options.Measure, Options.Separator), TSync::Yes);
        }
    } catch (const std::exception& Failure) {
        Report(QString::fromStdString(Failure.what()));
        return RunFailed;
    }
    // --quiet silences only this closing count, not the error messages.
    if (!Options.Quiet)
        std::fprintf(stderr, "orvendale-cli atlas: %zu classes in %zu runs\n", Classes.size(), Runs);
    return Exit;
}
