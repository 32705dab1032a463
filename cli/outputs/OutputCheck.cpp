#include "cli/outputs/OutputCheck.h"

#include "cli/outputs/AtomicFile.h"
#include "cli/outputs/Fingerprint.h"
#include "cli/outputs/KeptFiles.h"
#include "cli/outputs/Summary.h"
#include "cli/outputs/SweepFiles.h"

#include <map>
#include <stdexcept>
#include <utility>

#include <QDir>
#include <QFileInfo>

namespace {

[[noreturn]] void Usage(const QString& Reason)
{
    throw std::invalid_argument(Reason.toStdString());
}

// An output as the user gave it and, in a sweep, the run it belongs to.
QString Label(const char* Option, const QString& Path, std::size_t Run)
{
    const QString Text = QStringLiteral("--%1 '%2'").arg(QLatin1String(Option), Path);
    return Run == 0 ? Text : Text + QStringLiteral(" (run %1)").arg(qulonglong(Run));
}

// A folder as the system will know it: the folder itself when it exists, else the folder it is in,
// resolved, and its own name.
QString FolderName(const QString& Folder)
{
    const QFileInfo Info(Folder);
    const QString Parent = QFileInfo(Info.absolutePath()).canonicalFilePath();
    return Info.exists()      ? Info.canonicalFilePath()
           : Parent.isEmpty() ? QDir::cleanPath(Info.absoluteFilePath())
                              : Parent + QLatin1Char('/') + Info.fileName();
}

const QStringList FramePattern{QStringLiteral("frame_*.png")};

// The outputs seen so far by the file each one is.
class TOutputFiles {
public:
    /// The frames' folders by name, each with whether it exists yet and its name as given.
    std::map<QString, std::pair<bool, QString>> FrameFolders;
    /// The outputs to be checked once the frames' folders they go into are made.
    std::vector<QString> InFramesToBe;

    /// A file the command reads, Label naming it; no output may be it.
    void AddInput(const QString& Path, const QString& Label)
    {
        const QByteArray Identity = InputIdentity(Path);
        if (!Identity.isEmpty())
            FInputs.emplace(Identity, Label);
    }

    void Add(const QByteArray& Identity, const QString& Label)
    {
        if (Identity.isEmpty())
            return;
        if (const auto Input = FInputs.find(Identity); Input != FInputs.end())
            Usage(QStringLiteral("%1 would write over the input %2").arg(Label, Input->second));
        const auto [Seen, New] = FSeen.emplace(Identity, Label);
        if (!New && Seen->second != Label)
            Usage(QStringLiteral("%1 and %2 are one file").arg(Seen->second, Label));
    }

    void AddFile(const char* Option, const QString& Path, std::size_t Run)
    {
        // An output among the frames: a frame's name would be written over by a frame, or the
        // frame by it; any other name goes into a folder that --frames makes if need be.
        if (Path != QLatin1String("-") && !FrameFolders.empty()) {
            const QFileInfo Info(Path);
            const auto Frames = FrameFolders.find(FolderName(Info.path()));
            if (Frames != FrameFolders.end()) {
                if (QDir::match(FramePattern, Info.fileName()))
                    Usage(QStringLiteral("%1 is named as a frame of --frames %2 (frame_*.png)")
                               .arg(Label(Option, Path, Run), Frames->second.second));
                if (!Frames->second.first) {
                    Add(QFile::encodeName(QStringLiteral("name ") + Frames->first + QLatin1Char('/') + Info.fileName()),
                        Label(Option, Path, Run));
                    InFramesToBe.push_back(Path);
                    return;
                }
            }
        }
        const TOutputCheck Check = CheckOutput(Path);
        if (!Check.Problem.isEmpty())
            throw TCannotWrite(QStringLiteral("cannot write %1: %2").arg(Path, Check.Problem).toStdString());
        Add(Check.Identity, Label(Option, Path, Run));
    }

private:
    std::map<QByteArray, QString> FInputs;
    std::map<QByteArray, QString> FSeen;
};

// A folder of frames as a file among the outputs: the folder itself when it exists, else the name
// it will have.
QByteArray FolderIdentity(const QString& Folder)
{
    const QFileInfo Info(Folder);
    if (Info.exists() && !Info.isDir())
        Usage(QStringLiteral("cannot write frames into %1: it is not a folder").arg(Folder));
    // As a new file's name is: the folder it is in as the system resolves it, and its own name.
    return QFile::encodeName(QStringLiteral("name ") + FolderName(Folder));
}

QStringList OldFrames(const QString& Folder)
{
    return QDir(Folder).entryList(FramePattern, QDir::AllEntries | QDir::System | QDir::Hidden);
}

} // namespace

void CheckOutputs(const TCliOptions& Options, const std::vector<std::size_t>& Numbers)
{
    const std::size_t Count = Options.RunCount();
    TOutputFiles Files;
    // What the sweep reads. (A resumed summary and its fingerprint are read and written on purpose.)
    if (!Options.DesignFile.isEmpty())
        Files.AddInput(Options.DesignFile, QStringLiteral("--design '%1'").arg(Options.DesignFile));
    if (!Options.LoadState.isEmpty())
        Files.AddInput(Options.LoadState, QStringLiteral("--load-state '%1'").arg(Options.LoadState));
    // The runs' outputs: one file per run where the name has {run} or {seed}, else one in all.
    std::vector<QString> FrameFolders;
    // The run whose frames go into each of them.
    std::vector<std::size_t> FrameRuns;
    const auto Varies = [](const QString& Given) { return Given.contains(RunPlaceholder) || Given.contains(SeedPlaceholder); };
    if (!Options.Frames.isEmpty())
        for (const std::size_t Number : Numbers)
            if (Number == Numbers.front() || Varies(Options.Frames)) {
                const QString Folder =
                    RunPath(Options.Frames, Number, Count, Options.RunAt(Number).Seed.value_or(Options.Seeds.Seed(0)));
                Files.FrameFolders.emplace(FolderName(Folder), std::pair{QFileInfo(Folder).isDir(), Folder});
            }
    for (const std::size_t Number : Numbers) {
        const std::uint32_t Seed = Options.RunAt(Number).Seed.value_or(Options.Seeds.Seed(0));
        const std::size_t Run = Count > 1 ? Number : 0;
        // The frames' folders are checked below, as folders.
        for (const TOutputSpec& Output : CliOutputs()) {
            const QString& Given = Options.*Output.Name;
            if (Output.PerRun() && Output.Name != &TCliOptions::Frames && !Given.isEmpty() &&
                (Number == Numbers.front() || Varies(Given)))
                Files.AddFile(Output.Option, RunPath(Given, Number, Count, Seed), Run);
        }
        if (!Options.Frames.isEmpty() && (Number == Numbers.front() || Varies(Options.Frames))) {
            const QString Folder = RunPath(Options.Frames, Number, Count, Seed);
            const QByteArray Identity = FolderIdentity(Folder);
            Files.Add(Identity, Label("frames", Folder, Run));
            FrameFolders.push_back(Folder);
            FrameRuns.push_back(Number);
        }
    }
    if (!Options.Summary.isEmpty()) {
        Files.AddFile("summary", Options.Summary, 0);
        if (SummaryIsFile(Options.Summary))
            Files.AddFile("summary's fingerprint", FingerprintPath(Options.Summary), 0);
    }
    if (!Options.Heatmap.isEmpty())
        Files.AddFile("heatmap", Options.Heatmap, 0);
    if (!Options.HeatmapData.isEmpty())
        Files.AddFile("heatmap-data", Options.HeatmapData, 0);
    if (!Options.ContactSheet.isEmpty()) {
        const std::size_t Sheets = Options.ContactSheet.contains(SeedPlaceholder) ? Options.Seeds.size() : 1;
        for (std::size_t s = 0; s < Sheets; ++s)
            Files.AddFile("contact-sheet", SheetPath(Options.ContactSheet, Options.Seeds.Seed(s)), 0);
    }

    // Frames of an earlier run would mix with the new ones (a video made of the folder shows both).
    // A run that is resumed left its frames when it was stopped: those are removed, and nothing
    // else. With no record to resume from, nothing of this sweep ran yet.
    const bool Recorded = Options.Resume && SummaryIsFile(Options.Summary) && QFileInfo::exists(Options.Summary);
    for (std::size_t f = 0; f < FrameFolders.size(); ++f) {
        const QString& Folder = FrameFolders[f];
        const QStringList Old = OldFrames(Folder);
        if (Old.isEmpty() || Options.Overwrite)
            continue;
        if (!Recorded)
            Usage(QStringLiteral("--frames %1 already holds %2 frame_*.png files: give --overwrite to remove them first")
                       .arg(Folder)
                       .arg(Old.size()));
        const TRunParameters Run = Options.RunAt(FrameRuns[f]);
        for (const QString& Name : Old)
            if (const std::string Problem = FrameProblem(QDir(Folder).filePath(Name), Run, SummaryContextOf(Options)); !Problem.empty())
                Usage(QStringLiteral("cannot resume: %1 (--resume removes only frames this sweep wrote: move it away, or "
                                     "give --overwrite to start the sweep anew)")
                          .arg(QString::fromStdString(Problem)));
    }
    // A check only: the folders that would be made must be makeable, and nothing changes on disk.
    if (Options.Check) {
        for (const QString& Folder : FrameFolders) {
            QFileInfo Existing(Folder);
            while (!Existing.exists() && !Existing.isRoot() && Existing.absoluteFilePath() != Existing.absolutePath())
                Existing.setFile(Existing.absolutePath());
            if (!Existing.isDir())
                Usage(QStringLiteral("cannot make the folder %1: %2 is not a folder").arg(Folder, Existing.filePath()));
            const TOutputCheck Check = CheckOutput(QDir(Existing.filePath()).filePath(QStringLiteral("frame_000000.png")));
            if (!Check.Problem.isEmpty())
                Usage(QStringLiteral("cannot write frames into %1: %2").arg(Folder, Check.Problem));
        }
        return;
    }
    // Only now, with every output checked, does anything change on disk.
    for (const QString& Folder : FrameFolders) {
        QDir Frames(Folder);
        for (const QString& Name : OldFrames(Folder))
            if (!Frames.remove(Name))
                Usage(QStringLiteral("cannot remove %1").arg(Frames.filePath(Name)));
        if (!QDir().mkpath(Folder))
            Usage(QStringLiteral("cannot make the folder %1").arg(Folder));
        const TOutputCheck Check = CheckOutput(Frames.filePath(QStringLiteral("frame_000000.png")));
        if (!Check.Problem.isEmpty())
            Usage(QStringLiteral("cannot write frames into %1: %2").arg(Folder, Check.Problem));
    }
    for (const QString& Path : Files.InFramesToBe)
        if (const TOutputCheck Check = CheckOutput(Path); !Check.Problem.isEmpty())
            Usage(QStringLiteral("cannot write %1: %2").arg(Path, Check.Problem));
}

void CheckCommandFiles(const std::vector<TNamedFile>& Inputs, const std::vector<TNamedFile>& Outputs)
{
    TOutputFiles Files;
    for (const TNamedFile& Input : Inputs)
        Files.AddInput(Input.Path, QStringLiteral("%1 '%2'").arg(Input.Option, Input.Path));
    for (const TNamedFile& Output : Outputs) {
        const TOutputCheck Check = CheckOutput(Output.Path);
        if (!Check.Problem.isEmpty())
            throw TCannotWrite(QStringLiteral("cannot write %1: %2").arg(Output.Path, Check.Problem).toStdString());
        Files.Add(Check.Identity, QStringLiteral("%1 '%2'").arg(Output.Option, Output.Path));
    }
}
