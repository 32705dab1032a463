/*
 * Decides whether the files a recorded run should have left are really its own, by comparing what
 * each file says of itself with what the run's record and the sweep's options lead one to expect.
 * RunFileProblems drives this: it turns each output's pattern into a path through PathOf, hands
 * the path to the check for that kind of file, then matches the frames' folder against the steps
 * the run must have drawn. A check returns an empty string for a match, else the reason. A
 * std::runtime_error from a reader becomes a reason too, so one unreadable file does not end the
 * checking of the others.
 */
#include "cli/outputs/KeptFiles.h"

#include "cli/options/Options.h"
#include "cli/outputs/PictureKit.h"
#include "cli/outputs/RunFiles.h"
#include "media/GreyPng.h"
#include "media/MovieComment.h"
#include "simulation/StateFile.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <set>
#include <stdexcept>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The model's step count after the run of Record: its start and the steps it ran.
std::int32_t LastStep(const TRunRecord& Record, const TSummaryContext& Context)
{
    // The sum is made in 64 bits and capped at INT32_MAX, so a late start plus a long run cannot
    // wrap to a negative step. A start of 100 and 50 steps run give 150; without a StartStep the
    // count begins at 0.
    return std::int32_t(std::min<std::int64_t>(std::int64_t(Context.StartStep.value_or(0)) + Record.StepsRun, INT32_MAX));
}

std::string Quoted(const std::string& Text) { return "'" + Text + "'"; }

// The step of a frame's name (frame_<digits>.png), or none for another name.
std::optional<std::int32_t> FrameStep(const QString& Name)
{
    if (!Name.startsWith(QLatin1String("frame_")) || !Name.endsWith(QLatin1String(".png")))
        return std::nullopt;
    // The prefix has 6 characters and the suffix 4, hence the 10: frame_000120.png has 16, so 6
    // are taken from index 6, and 000120 reads as 120. For frame_.png nothing is left.
    const QString Digits = Name.mid(6, Name.size() - 10);
    bool Ok = false;
    const int Step = Digits.toInt(&Ok);
    // toInt accepts a leading sign, so signs are refused by hand: frame_+5.png must not pass for
    // step 5. A number too large for an int leaves Ok false.
    if (!Ok || Digits.isEmpty() || Digits.contains(QLatin1Char('+')) || Digits.contains(QLatin1Char('-')) || Step < 0)
        return std::nullopt;
    return Step;
}

// The state at Path against the run's: the plan that wrote it, its grid and step, and the run's
// parameters (for a run from a loaded state the set-up is that state's, and is not compared).
std::string StateProblem(const TRunFileNames& Names, const QString& Path, const TRunRecord& Record)
{
    TSavedState State;
    try {
        State = ReadStateHeader(QFile::encodeName(Path).toStdString());
    } catch (const std::runtime_error& Refused) {
        return "is not a state of this sweep: " + std::string(Refused.what());
    }
    const TSummaryContext& Context = Names.Context;
    // Each field's name with the state's text and the run's. The loop at the end returns at the
    // first difference, so the order of the Compare calls decides which one is reported.
    std::vector<std::pair<std::string, std::pair<std::string, std::string>>> Fields;
    const auto Compare = [&](const char* Field, const std::string& There, const std::string& Here) {
        Fields.push_back({Field, {There, Here}});
    };
    // One word for an absent value on either side: absent in both counts as equal, absent in one
    // is a difference the reason can still name.
    const std::string None = "none";
    Compare("grid", std::to_string(State.ColCount) + "x" + std::to_string(State.RowCount),
            std::to_string(Context.ColCount) + "x" + std::to_string(Context.RowCount));
    Compare("step", std::to_string(State.StepCount), std::to_string(LastStep(Record, Context)));
    // A state without run parameters is judged by its grid, step and plan alone, and its plan then
    // counts as none, so it passes only when Names.Plan is empty.
    if (State.Run) {
        Compare("threshold", Quoted(State.Run->ThreshText), Quoted(Record.Run.ThreshText));
        Compare("separator", Quoted(State.Run->Separator), Quoted(Context.Separator));
        Compare("death age", Quoted(State.Run->DeathText), Quoted(Record.Run.DeathText));
        Compare("aging", State.Run->Aging ? "on" : "off", Record.Run.Aging ? "on" : "off");
        if (!Context.StartStep) {
            Compare("random", State.Run->Random ? "on" : "off", Record.Run.Random ? "on" : "off");
            Compare("seed", State.Run->Seed ? std::to_string(*State.Run->Seed) : None,
                    Record.Run.Seed ? std::to_string(*Record.Run.Seed) : None);
        }
    }
    // Last: a state of another run says how in its parameters, which tell more than a hash.
    Compare("plan", State.Run && !State.Run->Plan.empty() ? State.Run->Plan : None, Names.Plan.empty() ? None : Names.Plan);
    for (const auto& [Field, Values] : Fields)
        if (Values.first != Values.second)
            return "is not the state of run " + std::to_string(Record.Run.Number) + " of this sweep: its " + Field + " is " +
                   Values.first + ", the run's " + Values.second;
    return {};
}

// The movie at Path against the run's: its comment holds the run's texts and the steps between
// its frames.
std::string MovieProblem(const TRunFileNames& Names, const QString& Path, const TRunRecord& Record)
{
    std::string Comment;
    try {
        // The pictures module is asked for inside the callback, so this call loads it only if
        // ReadMovieComment needs the callback.
        Comment = ReadMovieComment(Path, [](const std::string& Name) { return PictureKit().VideoComment(Name); });
    } catch (const std::runtime_error& Refused) {
        return "is not a movie of this sweep: " + std::string(Refused.what());
    }
    TPngText Found;
    for (const QString& Line : QString::fromStdString(Comment).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // The split is at the first colon and space, so a value may hold more of them: "Every: 10
        // steps" gives the name Every and the value 10 steps. A line with no name before the
        // separator is dropped.
        const qsizetype Colon = Line.indexOf(QLatin1String(": "));
        if (Colon > 0)
            Found.emplace_back(Line.left(Colon).toStdString(), Line.mid(Colon + 2).toStdString());
    }
    std::string Difference = RunTextsDifference(Found, RunPngText(Record.Run, Names.Context, 0), false);
    if (Difference.empty()) {
        // Compared as exact text, "10 steps" for an Every of 10, and only once the run's texts
        // agree, so a movie of another run is reported as that and not by its interval.
        const std::string Every = std::to_string(Names.Every) + " steps";
        const auto At = std::find_if(Found.begin(), Found.end(), [](const auto& Text) { return Text.first == "Every"; });
        if (At == Found.end() || At->second != Every)
            Difference = "its Every is " + (At == Found.end() ? std::string("none") : Quoted(At->second)) + ", the run's " + Quoted(Every);
    }
    return Difference.empty() ? std::string() : "is not the movie of run " + std::to_string(Record.Run.Number) + " of this sweep: " + Difference;
}

// The series at Path against the run's: its header, and its last row at the run's last step with
// the run's developed cells. Only the first and the last line are read.
std::string SeriesProblem(const TRunFileNames& Names, const QString& Path, const TRunRecord& Record)
{
    QFile File(Path);
    if (!File.open(QIODevice::ReadOnly))
        return "cannot be read: " + File.errorString().toStdString();
    const std::string Refusal = "is not the series of run " + std::to_string(Record.Run.Number) + " of this sweep: ";
    // The expected headers include their newline and the file is opened without text translation,
    // so a header cut short or ended by CR LF is refused. The limit bounds the read when the file
    // has no line breaks.
    const QByteArray Header = File.readLine(256);
    const QByteArray Expected = Names.Settling ? "step,developed,born,died,mean_potential,settled_step,period\n"
                                               : "step,developed,born,died,mean_potential\n";
    if (Header != Expected)
        return Refusal + "its header is not the sweep's";
    // A file shorter than 4096 bytes is taken from its start. The last row has to fit in this
    // tail, or its first field would not be the step.
    const qint64 Tail = std::min<qint64>(File.size(), 4096);
    if (!File.seek(File.size() - Tail))
        return "cannot be read: " + File.errorString().toStdString();
    QByteArray Last = File.read(Tail);
    // The closing newline goes first, or the search below would find it and yield an empty row.
    // When no newline is left, lastIndexOf gives -1 and the whole tail is the row.
    if (Last.endsWith('\n'))
        Last.chop(1);
    Last = Last.mid(Last.lastIndexOf('\n') + 1);
    const QList<QByteArray> Fields = Last.split(',');
    const std::string Step = std::to_string(LastStep(Record, Names.Context));
    // A series with only its header arrives here with "step" as Fields[0] and is refused. split
    // returns at least one field even for empty text, so the message can read Fields[0].
    if (Fields.size() < 2 || Fields[0].toStdString() != Step)
        return Refusal + "its last step is " + Quoted(Fields[0].toStdString()) + ", the run's " + Quoted(Step);
    if (Fields[1].toStdString() != std::to_string(Record.Developed))
        return Refusal + "its developed cells at the last step are " + Quoted(Fields[1].toStdString()) + ", the run's " +
               Quoted(std::to_string(Record.Developed));
    return {};
}

} // namespace

QString TRunFileNames::PathOf(const QString& Pattern, const TRunRecord& Record) const
{
    QString Path = Pattern;
    // ShardLabel may be unset, and calling an empty std::function throws, so it is tested before
    // use.
    if (ShardLabel && Path.contains(ShardPlaceholder))
        Path.replace(ShardPlaceholder, QString::fromStdString(ShardLabel(Record.Run.Number)));
    return RunPath(Path, Record.Run.Number, RunCount, Record.Run.Seed.value_or(FallbackSeed));
}

TRunFileNames RunFileNamesOf(const TCliOptions& Options)
{
    TRunFileNames Names;
    Names.Png = Options.Png;
    Names.Frames = Options.Frames;
    Names.Series = Options.Series;
    Names.Plot = Options.Plot;
    Names.SaveState = Options.SaveState;
    Names.Movie = Options.Movie;
    Names.Every = Options.Every;
    Names.Settling = Options.Settling;
    Names.RunCount = Options.RunCount();
    // CheckOutputs falls back on the same seed when it expands names, so both arrive at the same
    // paths. ShardLabel stays unset here, and PathOf then replaces no {shard}.
    Names.FallbackSeed = Options.Seeds.Seed(0);
    Names.Plan = Options.Plan;
    Names.Context = SummaryContextOf(Options);
    return Names;
}

std::string FrameProblem(const QString& Path, const TRunParameters& Run, const TSummaryContext& Context)
{
    // Each reason opens with the path and one space. RunFileProblems cuts off exactly that much,
    // so the two must change together.
    const std::string Refusal = Path.toStdString() + " is not a frame of run " + std::to_string(Run.Number) + " of this sweep: ";
    const std::optional<std::int32_t> Step = FrameStep(QFileInfo(Path).fileName());
    if (!Step)
        return Refusal + "its name is no step's";
    try {
        // The step read from the name goes into the expected texts, so the name and the contents
        // are held against each other.
        if (const std::string Difference = RunTextsDifference(ReadPngText(Path), RunPngText(Run, Context, *Step)); !Difference.empty())
            return Refusal + Difference;
    } catch (const std::runtime_error& Refused) {
        return Refusal + Refused.what();
    }
    return {};
}

std::vector<TFileProblem> RunFileProblems(const TRunFileNames& Names, const TRunRecord& Record)
{
    std::vector<TFileProblem> Problems;
    if (Record.Ending == TRunEnd::Error)
        return Problems;
    const std::string RunName = " of run " + std::to_string(Record.Run.Number) + " of this sweep: ";
    // Each file of the run: missing, or the reason it is not the run's.
    const auto Check = [&](const QString& Pattern, const std::function<std::string(const QString&)>& Problem) {
        if (Pattern.isEmpty() || Pattern == QLatin1String("-"))
            return;
        const QString Path = Names.PathOf(Pattern, Record);
        // exists follows symbolic links, so a link whose target is gone counts as missing.
        if (!QFileInfo::exists(Path)) {
            Problems.push_back({Path, "is missing", true});
            return;
        }
        // Standard output, a pipe or a device keeps nothing to check.
        if (!QFileInfo(Path).isFile())
            return;
        if (std::string Reason = Problem(Path); !Reason.empty())
            Problems.push_back({Path, std::move(Reason), false});
    };
    const auto Picture = [&](const char* What) {
        // What is captured by value because it is a parameter of Picture, which has returned by
        // the time Check calls this lambda. The rest belongs to RunFileProblems and outlives the
        // call.
        return [&, What](const QString& Path) {
            TPngText Found;
            try {
                Found = ReadPngText(Path);
            } catch (const std::runtime_error& Refused) {
                return "is not the " + std::string(What) + RunName + Refused.what();
            }
            const std::string Difference =
                RunTextsDifference(Found, RunPngText(Record.Run, Names.Context, LastStep(Record, Names.Context)));
            return Difference.empty() ? std::string() : "is not the " + std::string(What) + RunName + Difference;
        };
    };
    Check(Names.Png, Picture("picture"));
    Check(Names.Plot, Picture("chart"));
    Check(Names.SaveState, [&](const QString& Path) { return StateProblem(Names, Path, Record); });
    Check(Names.Movie, [&](const QString& Path) { return MovieProblem(Names, Path, Record); });
    Check(Names.Series, [&](const QString& Path) { return SeriesProblem(Names, Path, Record); });
    if (Names.Frames.isEmpty())
        return Problems;
    // The frames: one at the run's start, every Every steps and at its last step; each of them there
    // and none besides, every one with the run's texts at its step.
    const QString Folder = Names.PathOf(Names.Frames, Record);
    // One problem stands for the whole folder, instead of one for each frame it should hold.
    if (!QFileInfo(Folder).isDir()) {
        Problems.push_back({Folder, "is missing", true});
        return Problems;
    }
    const std::int32_t First = Names.Context.StartStep.value_or(0), Last = LastStep(Record, Names.Context);
    // With First 0, Last 25 and Every 10 the set becomes 0, 10, 20 and 25. A run of no steps has
    // First equal to Last and wants one frame. The loop counts in 64 bits so that it cannot
    // overflow near INT32_MAX, and it needs an Every of at least 1 to advance.
    std::set<std::int32_t> Wanted{First, Last};
    for (std::int64_t Step = First + std::int64_t(Names.Every); Step < Last; Step += Names.Every)
        Wanted.insert(std::int32_t(Step));
    const QDir Frames(Folder);
    for (const QString& Name : Frames.entryList({QStringLiteral("frame_*.png")}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        const QString Path = Frames.filePath(Name);
        const std::optional<std::int32_t> Step = FrameStep(Name);
        // erase both looks the step up and ticks it off. A second file for the same step, such as
        // frame_5.png beside frame_000005.png, therefore finds nothing to erase and is reported. A
        // name without a step falls through to FrameProblem, which refuses it.
        if (Step && !Wanted.erase(*Step)) {
            Problems.push_back({Path, "is not a frame" + RunName + "the run drew no frame at step " + std::to_string(*Step), false});
            continue;
        }
        // The path and its space are cut off because TFileProblem keeps the path apart and Line
        // puts it back. A frame with wrong texts is already ticked off, so it is not also reported
        // as lacking.
        if (std::string Problem = FrameProblem(Path, Record.Run, Names.Context); !Problem.empty())
            Problems.push_back({Path, Problem.substr(std::size_t(Path.toStdString().size()) + 1), false});
    }
    // What is left was never found. The set is sorted, so the lowest step is named: with 10, 20
    // and 25 left the reason reads "lacks the frame of step 10 and 2 more of the run's frames".
    if (!Wanted.empty())
        Problems.push_back({Folder,
                            "lacks the frame of step " + std::to_string(*Wanted.begin()) +
                                (Wanted.size() > 1 ? " and " + std::to_string(Wanted.size() - 1) + " more of the run's frames" : std::string()),
                            true});
    return Problems;
}
